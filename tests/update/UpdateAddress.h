#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// Sets the update address for a scope ("" for none) and puts back the test run's own afterwards.
struct UpdateAddress
{
    explicit UpdateAddress (const juce::String& address)
    {
        if (const char* v = std::getenv ("QX_UPDATE_URL"))
            previous = v;
        setenv ("QX_UPDATE_URL", address.toRawUTF8(), 1);
    }
    ~UpdateAddress()
    {
        if (previous)
            setenv ("QX_UPDATE_URL", previous->c_str(), 1);
        else
            unsetenv ("QX_UPDATE_URL");
    }
    UpdateAddress (const UpdateAddress&) = delete;
    UpdateAddress& operator= (const UpdateAddress&) = delete;

    std::optional<std::string> previous;
};
