// brask-render is the audio core alone: a mastering server or a container without X runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST (RenderProgram, LinksNoDisplayOpenGLNetworkOrFontLibrary)
{
    std::string listed;
    // Not what the test command preloads for the sanitizer runs: ldd would list it too.
    FILE* ldd = popen ((std::string ("env -u LD_PRELOAD ldd '") + BRASK_RENDER_BINARY + "'").c_str(), "r");
    ASSERT_NE (ldd, nullptr);
    char line[512];
    while (std::fgets (line, sizeof (line), ldd) != nullptr)
        listed += line;
    ASSERT_EQ (pclose (ldd), 0) << listed;
    ASSERT_NE (listed.find ("libc.so"), std::string::npos) << listed;

    for (const char* library : { "libGL.", "libGLX", "libX11", "libXext", "libcurl", "libfreetype" })
        EXPECT_EQ (listed.find (library), std::string::npos) << library << " in\n" << listed;
}

TEST (RenderProgram, RunsWithoutADisplay)
{
    // The test runner starts these tests with DISPLAY unset: so does everything they run.
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr);
    FILE* render = popen ((std::string ("'") + BRASK_RENDER_BINARY + "' --version 2>&1").c_str(), "r");
    ASSERT_NE (render, nullptr);
    char line[256] = {};
    const bool said = std::fgets (line, sizeof (line), render) != nullptr;
    EXPECT_EQ (pclose (render), 0) << line;
    EXPECT_TRUE (said && std::string (line).find ("brask-render") != std::string::npos) << line;
}
