// The sound-file library, opened when a recording, a check of one or a transcription first reads
// or writes a WAV file (see OnFirstUse.hpp).
#include <sndfile.h>

#include "core/common/OnFirstUse.hpp"

namespace {
// The number is the library's ABI version, which has to agree with the sndfile.h that the
// forwarders below are compiled against.
constexpr const char* kLibsndfile = "libsndfile.so.1";
}

// Each function resolves separately: a first sf_open loads the library, and a first sf_readf_float
// opens it again, gets the copy already loaded and stores only its own address. A library that
// lacks one of these functions therefore ends the process at the first call to that function, not
// at sf_open.
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_close, (SNDFILE * sndfile), (sndfile))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_command, (SNDFILE * sndfile, int command, void* data, int datasize),
                          (sndfile, command, data, datasize))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_error, (SNDFILE * sndfile), (sndfile))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_format_check, (const SF_INFO* info), (info))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_open, (const char* path, int mode, SF_INFO* sfinfo),
                          (path, mode, sfinfo))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_open_fd, (int fd, int mode, SF_INFO* sfinfo, int close_desc),
                          (fd, mode, sfinfo, close_desc))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_readf_float, (SNDFILE * sndfile, float* ptr, sf_count_t frames),
                          (sndfile, ptr, frames))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_strerror, (SNDFILE * sndfile), (sndfile))
CORVANE_CALL_ON_FIRST_USE(kLibsndfile, sf_writef_float,
                          (SNDFILE * sndfile, const float* ptr, sf_count_t frames), (sndfile, ptr, frames))
