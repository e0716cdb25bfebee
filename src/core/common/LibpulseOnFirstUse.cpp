// The audio server's client library, opened when the permission check or a recording first
// talks to the server (see OnFirstUse.hpp).
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include "core/common/OnFirstUse.hpp"

namespace {
// This is the runtime name with its ABI number, not the bare libpulse.so that development packages
// install for linking. It holds no slash, so dlopen looks for it along the loader's usual search
// path. Every entry below passes this same constant: a different name in one of them could load a
// second library, whose functions would then be handed contexts and streams that the first one
// made.
constexpr const char* kLibpulse = "libpulse.so.0";
}

// Each entry defines a global C function under the library's own name, so callers include the
// normal header and call it as usual. The return type comes from the header's declaration, and a
// parameter list that disagrees with it does not compile. On the first pa_context_connect call,
// symbolOnFirstUse opens the library and finds the real function through that handle, not this
// forwarder of the same name; later calls go straight to the stored address. The static is
// initialised under the language's thread-safe guard, so first calls from two threads at once are
// fine. Entries must stay outside any namespace.
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_connect,
                          (pa_context * c, const char* server, pa_context_flags_t flags,
                           const pa_spawn_api* api),
                          (c, server, flags, api))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_disconnect, (pa_context * c), (c))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_errno, (const pa_context* c), (c))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_module_info_list,
                          (pa_context * c, pa_module_info_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_server_info,
                          (pa_context * c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_sink_info_list,
                          (pa_context * c, pa_sink_info_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_sink_input_info_list,
                          (pa_context * c, pa_sink_input_info_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_source_info_list,
                          (pa_context * c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_source_output_info_list,
                          (pa_context * c, pa_source_output_info_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_sink_info_by_name,
                          (pa_context * c, const char* name, pa_sink_info_cb_t cb, void* userdata),
                          (c, name, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_source_info_by_name,
                          (pa_context * c, const char* name, pa_source_info_cb_t cb, void* userdata),
                          (c, name, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_get_state, (const pa_context* c), (c))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_load_module,
                          (pa_context * c, const char* name, const char* argument, pa_context_index_cb_t cb,
                           void* userdata),
                          (c, name, argument, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_new, (pa_mainloop_api * mainloop, const char* name),
                          (mainloop, name))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_rttime_new,
                          (const pa_context* c, pa_usec_t usec, pa_time_event_cb_t cb, void* userdata),
                          (c, usec, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_set_state_callback,
                          (pa_context * c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_set_subscribe_callback,
                          (pa_context * c, pa_context_subscribe_cb_t cb, void* userdata), (c, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_subscribe,
                          (pa_context * c, pa_subscription_mask_t m, pa_context_success_cb_t cb,
                           void* userdata),
                          (c, m, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_unload_module,
                          (pa_context * c, uint32_t idx, pa_context_success_cb_t cb, void* userdata),
                          (c, idx, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_context_unref, (pa_context * c), (c))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_mainloop_dispatch, (pa_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_mainloop_free, (pa_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_mainloop_get_api, (pa_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_mainloop_new, (), ())
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_mainloop_poll, (pa_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_mainloop_prepare, (pa_mainloop * m, int timeout), (m, timeout))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_operation_cancel, (pa_operation * o), (o))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_operation_get_state, (const pa_operation* o), (o))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_operation_unref, (pa_operation * o), (o))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_proplist_gets, (const pa_proplist* p, const char* key), (p, key))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_rtclock_now, (), ())
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_sample_spec_valid, (const pa_sample_spec* spec), (spec))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_connect_record,
                          (pa_stream * s, const char* dev, const pa_buffer_attr* attr,
                           pa_stream_flags_t flags),
                          (s, dev, attr, flags))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_disconnect, (pa_stream * s), (s))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_drop, (pa_stream * s), (s))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_get_state, (const pa_stream* s), (s))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_new,
                          (pa_context * c, const char* name, const pa_sample_spec* ss,
                           const pa_channel_map* map),
                          (c, name, ss, map))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_peek, (pa_stream * s, const void** data, size_t* nbytes),
                          (s, data, nbytes))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_readable_size, (const pa_stream* s), (s))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_set_read_callback,
                          (pa_stream * s, pa_stream_request_cb_t cb, void* userdata), (s, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_set_state_callback,
                          (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_stream_unref, (pa_stream * s), (s))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_strerror, (int error), (error))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_new, (), ())
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_signal,
                          (pa_threaded_mainloop * m, int wait_for_accept), (m, wait_for_accept))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
CORVANE_CALL_ON_FIRST_USE(kLibpulse, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* spec), (t, spec))
