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

/* A refused allocation: the engine collects garbage and tries again, up to
 * ten times, which on a large heap takes seconds. The structure above has a
 * second member, a function called with that pointer and the number of
 * collections made so far, that says whether to give up (cmake/Duktape.cmake
 * puts the question at the top of each retry loop): past the time limit at
 * once, at the heap's bound after one collection. */
typedef duk_bool_t (*tarnvue_alloc_give_up_check)(void *udata, int collections);
typedef struct {
	tarnvue_time_out_check time_out;
	tarnvue_alloc_give_up_check give_up;
} tarnvue_heap_checks;
/* On giving up, the executor asks the time-out check at its next
 * instruction instead of hundreds of thousands later (the way the engine
 * forces an interrupt), so a script that catches the error stops at once. */
#define TARNVUE_ALLOC_GIVE_UP(heap, collections) \
	((heap)->heap_udata != NULL && \
	 ((tarnvue_heap_checks *) (heap)->heap_udata)->give_up((heap)->heap_udata, (int) (collections)) && \
	 ((heap)->curr_thread == NULL || \
	  ((heap)->curr_thread->interrupt_init -= (heap)->curr_thread->interrupt_counter, \
	   (heap)->curr_thread->interrupt_counter = 0, \
	   1)))

/* The regular-expression matcher runs no bytecode of the executor, so it
 * asks the same question at the first of its own steps and every 64k steps
 * after (cmake/Duktape.cmake puts this after the matcher's step count): past
 * the limit every match throws at once, also in a loop that catches. */
#define TARNVUE_REGEXP_STEP_CHECK(re_ctx) \
	do { \
		if (((re_ctx)->steps_count & 0xffffUL) == 1 && \
		    DUK_USE_EXEC_TIMEOUT_CHECK((re_ctx)->thr->heap->heap_udata)) { \
			DUK_ERROR_RANGE((re_ctx)->thr, "execution timeout"); \
		} \
	} while (0)

/* A call of a property that holds no function ("undefined not callable
 * (property 'addMetirc' of [object Object])"): the error object, on top of
 * the stack [ ... target base key {} str_targ str_key str_base error ], gets
 * the object the property was read from and the property's key under two
 * hidden names that no script can see; the runner reads them to name the
 * builder or table and the names it does have. */
#define TARNVUE_NOT_CALLABLE_BASE "\xFF" "tarnvueNotCallableBase"
#define TARNVUE_NOT_CALLABLE_KEY "\xFF" "tarnvueNotCallableKey"
#define TARNVUE_NOTE_NOT_CALLABLE(thr) \
	do { \
		duk_dup((thr), -7); \
		duk_put_prop_string((thr), -2, TARNVUE_NOT_CALLABLE_BASE); \
		duk_dup((thr), -6); \
		duk_put_prop_string((thr), -2, TARNVUE_NOT_CALLABLE_KEY); \
	} while (0)

/* Speed, chosen by measurement (bench/README.md): integers kept as 64-bit
 * integers while they fit (loop counters, indexes, lengths), and the fast
 * road of JSON.stringify, which the frameworks' deep copies take. */
#define DUK_USE_FASTINT
#define DUK_USE_JSON_STRINGIFY_FASTPATH
