/* tarnvue's own addition to the engine, compiled into the engine's source
 * (cmake/Duktape.cmake includes tarnvue_walk.c at its end): a reader of
 * plain data values that walks a value where it lies in the heap, without
 * enumerator objects or property lookups, handing what it finds to a sink. */
#if !defined(TARNVUE_WALK_H_INCLUDED)
#define TARNVUE_WALK_H_INCLUDED

#include "duktape.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* What the walk finds, in order. Strings and member names are the engine's
 * own bytes (CESU-8). A member's name comes before its value; a list says
 * its length, an object the number of its members. A function returning 0
 * stops the walk (tarnvue_walk then returns 0). None may call the engine. */
typedef struct {
	int (*null_value)(void *udata);
	int (*boolean_value)(void *udata, int value);
	int (*number_value)(void *udata, double value);
	int (*string_value)(void *udata, const char *data, duk_size_t len);
	int (*begin_list)(void *udata, duk_size_t len);
	int (*end_list)(void *udata);
	int (*begin_object)(void *udata, duk_size_t members);
	int (*member_name)(void *udata, const char *data, duk_size_t len);
	int (*end_object)(void *udata);
} tarnvue_walk_sink;

/* Walks the value at `idx`: undefined and null, booleans, finite numbers,
 * strings, lists whose every element lies in their dense part, and objects
 * of the Object class whose own enumerable members are all data properties
 * (members named by symbols are left out, as an enumeration leaves them).
 * Gives 1 when the whole value was handed over; 0, having run no script
 * code and changed nothing in the heap, when it holds anything else (an
 * accessor, a proxy, a function, a boxed primitive or another class, a list
 * with holes, a symbol, NaN or an infinity, a cycle), nests deeper than
 * `max_depth`, has more than `max_values` values (every scalar, element and
 * member) or more than `max_text` bytes of strings and names, or when the
 * sink stopped it. */
int tarnvue_walk(duk_context *ctx, duk_idx_t idx, const tarnvue_walk_sink *sink, void *udata,
                 duk_size_t max_depth, duk_size_t max_values, duk_size_t max_text);

#if defined(__cplusplus)
}
#endif

#endif /* TARNVUE_WALK_H_INCLUDED */
