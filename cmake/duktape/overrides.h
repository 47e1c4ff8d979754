/* Overrides of the installed Duktape configuration for tarnvue's own build
 * of the engine (cmake/Duktape.cmake puts them in at the override point of
 * duk_config.h). The choices and their measurements: bench/README.md. */

/* The time limit of a run. Every 256k bytecode instructions the executor
 * asks the heap's user data: when it is not NULL, it points at a structure
 * whose first member is a function, called with that pointer, that says
 * whether to stop. While it says yes every instruction throws, so no script
 * can catch its way past the limit. */
typedef duk_bool_t (*tarnvue_time_out_check)(void *udata);
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) \
	((udata) != NULL && (*(tarnvue_time_out_check *) (udata))(udata))

/* Speed, chosen by measurement (bench/README.md): integers kept as 64-bit
 * integers while they fit (loop counters, indexes, lengths), and the fast
 * road of JSON.stringify, which the frameworks' deep copies take. */
#define DUK_USE_FASTINT
#define DUK_USE_JSON_STRINGIFY_FASTPATH
