/* tarnvue's plain data reader (tarnvue_walk.h), compiled at the end of the
 * engine's source so that it sees the engine's own structures. It reads
 * only: no allocation in the heap, no call into script code, so nothing can
 * move or change while it walks. */

#include "tarnvue_walk.h"

/* The walk reads the engine's internal structures (duk_hobject, duk_harray,
 * duk_tval and the property-part macros), which change between releases
 * without notice. It was written for the version below: another one stops
 * the build here (cmake/duktape/check_version.cmake stops the configure
 * first) until the walk has been checked against that version's structures
 * and this number moved. */
#define TARNVUE_WALK_DUK_VERSION 20700L
#if DUK_VERSION != TARNVUE_WALK_DUK_VERSION
#error "cmake/duktape/tarnvue_walk.c reads the internal structures of Duktape 2.7.0 (DUK_VERSION 20700); the engine being built is another version"
#endif

#define TARNVUE__MAX_OPEN 1024

typedef struct {
	duk_heap *heap;
	const tarnvue_walk_sink *sink;
	void *udata;
	duk_size_t max_depth;
	duk_size_t values_left;
	duk_size_t text_left;
	duk_hobject *open[TARNVUE__MAX_OPEN]; /* the lists and objects being walked, outermost first */
	duk_size_t open_count;
} tarnvue__walk_state;

DUK_LOCAL int tarnvue__walk_value(tarnvue__walk_state *st, duk_tval *tv, duk_size_t depth);

DUK_LOCAL int tarnvue__take_text(tarnvue__walk_state *st, duk_size_t len) {
	if (len > st->text_left) {
		return 0;
	}
	st->text_left -= len;
	return 1;
}

/* Enters a list or object: refused when nested too deeply or already open. */
DUK_LOCAL int tarnvue__open(tarnvue__walk_state *st, duk_hobject *h, duk_size_t depth) {
	duk_size_t i;
	if (depth >= st->max_depth || st->open_count >= TARNVUE__MAX_OPEN) {
		return 0;
	}
	for (i = 0; i < st->open_count; i++) {
		if (st->open[i] == h) {
			return 0;
		}
	}
	st->open[st->open_count++] = h;
	return 1;
}

DUK_LOCAL int tarnvue__walk_list(tarnvue__walk_state *st, duk_hobject *h, duk_size_t depth) {
	duk_uint32_t len = ((duk_harray *) h)->length;
	duk_uint32_t i;
	if (len > 0 && (!DUK_HOBJECT_HAS_ARRAY_PART(h) || len > DUK_HOBJECT_GET_ASIZE(h))) {
		return 0; /* holes, or elements kept as members */
	}
	if (len > st->values_left) {
		return 0;
	}
	for (i = 0; i < len; i++) {
		if (DUK_TVAL_IS_UNUSED(DUK_HOBJECT_A_GET_VALUE_PTR(st->heap, h, i))) {
			return 0; /* a hole: read through the prototypes */
		}
	}
	if (!tarnvue__open(st, h, depth) || !st->sink->begin_list(st->udata, (duk_size_t) len)) {
		return 0;
	}
	for (i = 0; i < len; i++) {
		if (!tarnvue__walk_value(st, DUK_HOBJECT_A_GET_VALUE_PTR(st->heap, h, i), depth + 1)) {
			return 0;
		}
	}
	st->open_count--;
	return st->sink->end_list(st->udata);
}

DUK_LOCAL int tarnvue__walk_members(tarnvue__walk_state *st, duk_hobject *h, duk_size_t depth) {
	duk_uint_fast32_t i;
	duk_uint_fast32_t n = DUK_HOBJECT_GET_ENEXT(h);
	duk_size_t members = 0;
	if (DUK_HOBJECT_HAS_ARRAY_PART(h)) {
		for (i = 0; i < (duk_uint_fast32_t) DUK_HOBJECT_GET_ASIZE(h); i++) {
			if (!DUK_TVAL_IS_UNUSED(DUK_HOBJECT_A_GET_VALUE_PTR(st->heap, h, i))) {
				return 0; /* index members in a dense part */
			}
		}
	}
	for (i = 0; i < n; i++) {
		duk_hstring *k = DUK_HOBJECT_E_GET_KEY(st->heap, h, i);
		if (k == NULL || !DUK_HOBJECT_E_SLOT_IS_ENUMERABLE(st->heap, h, i) || DUK_HSTRING_HAS_SYMBOL(k)) {
			continue;
		}
		if (DUK_HOBJECT_E_SLOT_IS_ACCESSOR(st->heap, h, i)) {
			return 0; /* reading it would run its getter */
		}
		members++;
	}
	if (!tarnvue__open(st, h, depth) || !st->sink->begin_object(st->udata, members)) {
		return 0;
	}
	for (i = 0; i < n; i++) {
		duk_hstring *k = DUK_HOBJECT_E_GET_KEY(st->heap, h, i);
		if (k == NULL || !DUK_HOBJECT_E_SLOT_IS_ENUMERABLE(st->heap, h, i) || DUK_HSTRING_HAS_SYMBOL(k)) {
			continue;
		}
		if (!tarnvue__take_text(st, (duk_size_t) DUK_HSTRING_GET_BYTELEN(k)) ||
		    !st->sink->member_name(st->udata, (const char *) DUK_HSTRING_GET_DATA(k),
		                           (duk_size_t) DUK_HSTRING_GET_BYTELEN(k)) ||
		    !tarnvue__walk_value(st, DUK_HOBJECT_E_GET_VALUE_TVAL_PTR(st->heap, h, i), depth + 1)) {
			return 0;
		}
	}
	st->open_count--;
	return st->sink->end_object(st->udata);
}

DUK_LOCAL int tarnvue__walk_value(tarnvue__walk_state *st, duk_tval *tv, duk_size_t depth) {
	if (st->values_left == 0) {
		return 0;
	}
	st->values_left--;
	if (DUK_TVAL_IS_UNDEFINED(tv) || DUK_TVAL_IS_NULL(tv)) {
		return st->sink->null_value(st->udata);
	}
	if (DUK_TVAL_IS_BOOLEAN(tv)) {
		return st->sink->boolean_value(st->udata, DUK_TVAL_GET_BOOLEAN(tv) != 0);
	}
	if (DUK_TVAL_IS_NUMBER(tv)) {
		duk_double_t d = DUK_TVAL_GET_NUMBER(tv);
		if (DUK_ISNAN(d) || DUK_ISINF(d)) {
			return 0;
		}
		return st->sink->number_value(st->udata, (double) d);
	}
	if (DUK_TVAL_IS_STRING(tv)) {
		duk_hstring *s = DUK_TVAL_GET_STRING(tv);
		if (DUK_HSTRING_HAS_SYMBOL(s) || !tarnvue__take_text(st, (duk_size_t) DUK_HSTRING_GET_BYTELEN(s))) {
			return 0;
		}
		return st->sink->string_value(st->udata, (const char *) DUK_HSTRING_GET_DATA(s),
		                              (duk_size_t) DUK_HSTRING_GET_BYTELEN(s));
	}
	if (DUK_TVAL_IS_OBJECT(tv)) {
		duk_hobject *h = DUK_TVAL_GET_OBJECT(tv);
		if (DUK_HOBJECT_IS_CALLABLE(h) || DUK_HOBJECT_HAS_EXOTIC_PROXYOBJ(h) || DUK_HOBJECT_IS_BUFOBJ(h) ||
		    DUK_HOBJECT_HAS_EXOTIC_STRINGOBJ(h) || DUK_HOBJECT_HAS_EXOTIC_ARGUMENTS(h)) {
			return 0;
		}
		if (DUK_HOBJECT_HAS_EXOTIC_ARRAY(h)) {
			return tarnvue__walk_list(st, h, depth);
		}
		if (DUK_HOBJECT_GET_CLASS_NUMBER(h) != DUK_HOBJECT_CLASS_OBJECT) {
			return 0;
		}
		return tarnvue__walk_members(st, h, depth);
	}
	return 0; /* a buffer, a pointer, a light function */
}

DUK_EXTERNAL int tarnvue_walk(duk_context *ctx, duk_idx_t idx, const tarnvue_walk_sink *sink, void *udata,
                              duk_size_t max_depth, duk_size_t max_values, duk_size_t max_text) {
	duk_hthread *thr = (duk_hthread *) ctx;
	duk_tval *tv = duk_get_tval(thr, idx);
	tarnvue__walk_state st;
	if (tv == NULL) {
		return 0;
	}
	st.heap = thr->heap;
	st.sink = sink;
	st.udata = udata;
	st.max_depth = max_depth;
	st.values_left = max_values;
	st.text_left = max_text;
	st.open_count = 0;
	return tarnvue__walk_value(&st, tv, 0);
}
