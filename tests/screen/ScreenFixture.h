#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UserFiles.h"
#include "common/Pointer.h"
#include "screen/TestClock.h"

#include <gtest/gtest.h>

#include <memory>

// An editor on a fresh processor, its screen on a clock the test moves and a mouse on it; no
// per-computer settings file before or after a test.
struct ScreenFixture : ::testing::Test
{
    void SetUp() override { clean(); }
    void TearDown() override
    {
        editor.reset();
        clean();
    }
    virtual void clean() { userFiles::settingsFile().deleteFile(); }

    TestClock clock;
    BraskClipperProcessor processor;
    std::unique_ptr<BraskClipperEditor> editor = std::make_unique<BraskClipperEditor> (processor.face(), clock.options());
    Screen& screen = editor->getScreen();
    brask::Pointer pointer { screen };

    float plain (const char* id) { return processor.parameterTree().getRawParameterValue (id)->load(); }
    void set (const char* id, float v)
    {
        auto* p = processor.parameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
};
