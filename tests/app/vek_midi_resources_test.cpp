#include "app/vek_midi_resources.h"

#include "support/temp_dir.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// The head of a SoundFont 2.01 file: RIFF "sfbk" with an INFO list starting with its
// version chunk.
std::string soundfont_head()
{
    std::string s = "RIFF";
    put32(s, 4 + 4 + 4 + 4 + 4 + 4);
    s += "sfbk";
    s += "LIST";
    put32(s, 4 + 4 + 4 + 4);
    s += "INFO";
    s += "ifil";
    put32(s, 4);
    s += std::string("\x02\x00\x01\x00", 4);
    return s;
}

// A RIFF file of another form: a WAV header.
std::string wave_head()
{
    std::string s = "RIFF";
    put32(s, 36);
    s += "WAVEfmt ";
    put32(s, 16);
    s += std::string(16, '\0');
    return s;
}

std::string validate_soundfont(const std::string& path, bool expect_ok)
{
    char reason[600] = "untouched";
    EXPECT_EQ(VekMidiResources_Soundfontvalidate(path.c_str(), reason, sizeof(reason)), expect_ok) << path;
    return reason;
}

TEST(VekMidiResourcesTest, SoundfontChecksInOrder)
{
    VekTempDir tmp;
    tmp.write("good.sf2", soundfont_head());
    tmp.write("tone.wav", wave_head());
    tmp.write("short.sf2", "RIFF");

    EXPECT_EQ(validate_soundfont("", false), "Select a SoundFont file.");
    const std::string missing = tmp.at("absent.sf2");
    EXPECT_EQ(validate_soundfont(missing, false), "The SoundFont file is missing or unreadable:\n" + missing);
    for (const std::string& name : {std::string("tone.wav"), std::string("short.sf2")}) {
        const std::string path = tmp.at(name);
        EXPECT_EQ(validate_soundfont(path, false), "The selected file is not a valid SoundFont:\n" + path);
    }
    EXPECT_EQ(validate_soundfont(tmp.at("good.sf2"), true), "");
    // A FIFO or a folder named as the SoundFont is refused at once (a plain open of a
    // FIFO would wait for a writer for ever).
    VekTestTimeLimit limit(10, "checking SoundFont paths that are no files");
    ASSERT_EQ(mkfifo(tmp.at("pipe.sf2").c_str(), 0600), 0);
    tmp.mkdirs("folder.sf2");
    for (const std::string& name : {std::string("pipe.sf2"), std::string("folder.sf2")}) {
        const std::string path = tmp.at(name);
        EXPECT_EQ(validate_soundfont(path, false), "The SoundFont file is missing or unreadable:\n" + path);
    }
}

TEST(VekMidiResourcesTest, NullPathAndBufferlessCalls)
{
    EXPECT_FALSE(VekMidiResources_Soundfontvalidate(nullptr, nullptr, 0));
    char reason[64] = "untouched";
    EXPECT_FALSE(VekMidiResources_Soundfontvalidate(nullptr, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "Select a SoundFont file.");
    // A buffer of size 0 is never written.
    char keep[8] = "keep";
    EXPECT_FALSE(VekMidiResources_Soundfontvalidate("", keep, 0));
    EXPECT_STREQ(keep, "keep");
}

TEST(VekMidiResourcesTest, RomFolderChecks)
{
    char reason[600] = "untouched";
    EXPECT_FALSE(VekMidiResources_Sc55RomDirectoryvalidate("", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "SC-55 ROM directory is empty.");
    EXPECT_FALSE(VekMidiResources_Sc55RomDirectoryvalidate(nullptr, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "SC-55 ROM directory is empty.");

    // A folder of other files (the module's own ROM dumps among them) is refused with a
    // reason that says what the stand-in plays.
    VekTempDir tmp;
    tmp.write("readme.txt", "nothing here");
    tmp.write("rom1.bin", std::string(256, '\x5A'));
    snprintf(reason, sizeof(reason), "untouched");
    EXPECT_FALSE(VekMidiResources_Sc55RomDirectoryvalidate(tmp.path().c_str(), reason, sizeof(reason)));
    EXPECT_EQ(std::string(reason), "No complete ROM set of the SC-55 stand-in (files starting OZSCROM1) was found in '" +
                                       tmp.path() + "'; SC-55 ROM dumps are not used.");
}

} // namespace
