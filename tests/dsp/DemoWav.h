/*
 * Walks the chunks of a WAV file once, in the constructor, taking the channel count and rate from
 * the format chunk and then splitting the interleaved samples into one float vector per channel;
 * if the file cannot be opened, the rate stays 0 and there are no channels.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The demo loop (16-bit PCM), read without the framework: its channels and rate.
struct DemoWav
{
    double rate = 0.0;
    std::vector<std::vector<float>> channels;

    DemoWav()
    {
        std::ifstream in (BRASK_DEMO_WAV, std::ios::binary);
        const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        int count = 0;
        for (size_t p = 12; p + 8 <= bytes.size();)
        {
            std::uint32_t size;
            std::memcpy (&size, &bytes[p + 4], 4);
            const std::string id (reinterpret_cast<const char*> (&bytes[p]), 4);
            if (id == "fmt ")
            {
                count = bytes[p + 10];
                std::uint32_t r;
                std::memcpy (&r, &bytes[p + 12], 4);
                rate = r;
            }
            else if (id == "data" && count > 0)
            {
                // Two bytes a sample: 400 bytes of stereo make 400 / (2 * 2) = 100 frames.
                const size_t frames = size / (2u * (size_t) count);
                channels.assign ((size_t) count, std::vector<float> (frames));
                for (size_t i = 0; i < frames; ++i)
                    for (int ch = 0; ch < count; ++ch)
                    {
                        std::int16_t v;
                        std::memcpy (&v, &bytes[p + 8 + 2 * (i * (size_t) count + (size_t) ch)], 2);
                        channels[(size_t) ch][i] = (float) v / 32768.0f;
                    }
            }
            // Chunks are padded to an even length, so a size of 5 moves p on by 8 + 5 + 1 = 14.
            p += 8 + size + (size & 1u);
        }
    }
};
