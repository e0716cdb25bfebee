/*
 * Checks that the audio, sound-file and secret-store libraries stay out of the process until one
 * of their functions is called, and that the call then gives the library's real answer. A library
 * or function that cannot be found must end the process with a message naming it.
 */
#include "core/common/OnFirstUse.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <pulse/sample.h>
#include <sndfile.h>

#include <cstring>

namespace {

// RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does not
// load it. That handle adds a reference, which dlclose gives back.
bool loaded(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The program starts without the audio, sound-file and secret-store libraries; each is opened by
// the first call of one of its functions, and that call does what the library's own would.
TEST(OnFirstUse, EachLibraryOpensAtItsFirstCallAndAnswersAsItself) {
    // Has to run before anything in this process calls these libraries, or the check fails.
    for (const char* library : {"libpulse.so.0", "libsndfile.so.1", "libsecret-1.so.0", "libgio-2.0.so.0"})
        EXPECT_FALSE(loaded(library)) << library << " was loaded with the program";

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    // One second is 48000 frames of 2 channels at 4 bytes a sample, 384000 bytes.
    EXPECT_EQ(pa_usec_to_bytes(1'000'000, &spec), 48000u * 2 * 4);
    EXPECT_TRUE(loaded("libpulse.so.0"));

    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    EXPECT_EQ(sf_format_check(&info), SF_TRUE);
    info.format = SF_FORMAT_WAV | SF_FORMAT_VORBIS;
    EXPECT_EQ(sf_format_check(&info), SF_FALSE);
    EXPECT_TRUE(loaded("libsndfile.so.1"));

    SecretValue* value = secret_value_new("hunter2", -1, "text/plain");
    gsize length = 0;
    EXPECT_EQ(std::strcmp(secret_value_get(value, &length), "hunter2"), 0);
    // The length -1 passed above asks the library to measure the string itself, giving 7.
    EXPECT_EQ(length, 7u);
    secret_value_unref(value);
    static const SecretSchema schema{
        "org.example.Test",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    GHashTable* attributes = secret_attributes_build(&schema, "account", "alice", nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "account")), "alice");
    g_hash_table_unref(attributes);
    EXPECT_TRUE(loaded("libsecret-1.so.0"));
}

TEST(OnFirstUse, AMissingLibraryEndsTheProcessSayingWhich) {
    // The call runs in a child process, so its death does not end the test run.
    EXPECT_DEATH(corvane::symbolOnFirstUse("libcorvane-absent.so.7", "absent_function"),
                 "absent_function from libcorvane-absent.so.7 is needed and could not be loaded");
    // Here the library exists and only the function is absent, which must be just as fatal.
    EXPECT_DEATH(corvane::symbolOnFirstUse("libpulse.so.0", "pa_no_such_function"),
                 "pa_no_such_function from libpulse.so.0");
}

}  // namespace
