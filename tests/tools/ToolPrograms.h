/*
 * Runs a program once for each of three flags and checks how its output begins, against the name
 * of its own file.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// A program's usage and version: on standard output, status 0.
inline void expectHelpAndVersion (const char* binary)
{
    const auto name = juce::File (binary).getFileName();
    for (const char* flag : { "-h", "--help", "--version" })
    {
        // Only standard output is captured, so text on standard error would not count; reading it
        // all before the wait keeps a full pipe from blocking the child.
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { binary, flag }, juce::ChildProcess::wantStdOut)) << binary;
        const auto text = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (child.getExitCode(), 0u) << name << " " << flag;
        if (juce::String (flag) == "--version")
            EXPECT_TRUE (text.startsWith (name + " 1.")) << text;
        else
            EXPECT_TRUE (text.startsWith ("usage: " + name)) << text;
    }
}
