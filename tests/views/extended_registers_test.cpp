/*
 * Puts raw bytes into a thread's extended register area, types R FPU, R SSE or R YMM as a command
 * line, and compares the printed text. The put helpers address the area by the Fx offsets, so the
 * tests also pin down where each view reads its fields. State must be set before the line is run,
 * because running it clears the recorded output and calls first. The output is handed back and
 * emptied, while the calls stay for a later check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../breakpoints/fixture.h"

namespace stepwise {
namespace {

const std::string Separator = std::string(77, '-') + "\r\n";

struct RegisterSetsTest : BreakpointTest {
    // Runs a typed line through the command table, as the prompt does.
    std::string Run(const char* line) {
        // The call list is emptied here and not after the command, so that Called can still look
        // at what this line did. A result other than 1 means there is nothing to execute, and
        // whatever was printed by then is returned.
        CommandRecord record{};
        platform.output.clear();
        platform.calls.clear();
        if (TakeCommandLine(session, line, &record) == 1) ExecuteCommand(session, record, line);
        std::string printed = platform.output;
        platform.output.clear();
        return printed;
    }

    // The type of the value sets how many bytes are written, so callers name it for literals: a
    // plain 0x037F would be an int and overwrite the two bytes after the control word. The copy by
    // memcpy puts no alignment demand on the offset.
    template <typename Value>
    void Put(uint32_t offset, Value value) {
        std::memcpy(Thread().ExtendedRegisters + offset, &value, sizeof value);
    }

    // The index counts from the top of the stack, as in ST(index), and is not a physical register
    // number. The slot holds the 8 bytes of the significand first and the sign with the exponent
    // after them.
    void PutStack(int index, uint16_t signExponent, uint64_t significand) {
        Put(FxStackRegisters + index * FxStackSlotSize, significand);
        Put(FxStackRegisters + index * FxStackSlotSize + 8, signExponent);
    }

    // Takes the elements in the order the view prints them, element 3 first, and turns them round
    // because element 0 lies lowest in memory.
    void PutXmm(int reg, uint32_t e3, uint32_t e2, uint32_t e1, uint32_t e0) {
        const uint32_t elements[] = {e0, e1, e2, e3};
        std::memcpy(Thread().ExtendedRegisters + FxXmmRegisters + reg * XmmSize, elements, 16);
    }

    bool Called(const std::string& call) const {
        return std::find(platform.calls.begin(), platform.calls.end(), call) !=
               platform.calls.end();
    }
};

// TOP is 5: ST0..ST2 are the physical registers 5..7, the only ones the abridged tag marks
// as in use; the full tag word is rebuilt from their contents (valid, zero, special) with the
// other five empty. An empty register still shows what it holds.
TEST_F(RegisterSetsTest, FpuShowsTheStackWithItsTagsAndValues) {
    Put<uint16_t>(FxControlWord, 0x037F);
    // TOP is in bits 11 to 13: 0x2800 >> 11 is 5.
    Put<uint16_t>(FxStatusWord, 0x2800);
    // Bits 5 to 7 are set. With two bits for each register and register 7 highest, the full tag
    // word becomes 10 (special), 01 (zero), 00 (valid) and five times 11 (empty), which is 93FF.
    Put<uint8_t>(FxAbridgedTag, 0xE0);
    Put<uint16_t>(FxOpcode, 0xF5D9);  // only the 11 bits of the opcode count
    Put<uint32_t>(FxInstructionOffset, 0x00401234);
    Put<uint16_t>(FxInstructionSelector, 0x001B);
    Put<uint32_t>(FxDataOffset, 0x00403000);
    Put<uint16_t>(FxDataSelector, 0x0023);
    PutStack(0, 0x4000, 0xC90FDAA22168C235);
    PutStack(1, 0x8000, 0);
    PutStack(2, 0x7FFF, 0x8000000000000000);
    // ST3 is physical register (5 + 3) mod 8 = 0, whose tag bit is clear, hence "empty" beside the
    // value 1.5.
    PutStack(3, 0x3FFF, 0xC000000000000000);
    EXPECT_EQ(Run("r fpu"),
              Separator +
                  "FCW=037F FSW=2800 FTW=93FF TOP=5 FOP=05D9 FIP=001B:00401234 FDP=0023:00403000\r\n"
                  "ST0=4000 C90FDAA2 2168C235 valid   3.141592653589793239\r\n"
                  "ST1=8000 00000000 00000000 zero    -0\r\n"
                  "ST2=7FFF 80000000 00000000 special +INF\r\n"
                  "ST3=3FFF C0000000 00000000 empty   1.5\r\n"
                  "ST4=0000 00000000 00000000 empty   0\r\n"
                  "ST5=0000 00000000 00000000 empty   0\r\n"
                  "ST6=0000 00000000 00000000 empty   0\r\n"
                  "ST7=0000 00000000 00000000 empty   0\r\n" +
                  Separator);
    EXPECT_TRUE(Called("GetThreadContext 00010028")) << "its own read of the floating-point state";
}

TEST_F(RegisterSetsTest, SseShowsEachRegisterInHexadecimalAndAsFloats) {
    Put<uint32_t>(FxMxcsr, 0x1F80);
    PutXmm(1, 0x40800000, 0x40400000, 0x40000000, 0x3FC00000);
    // The widest kinds of text share this row: each of the first three floats is padded to 16
    // characters, and the last one is not padded.
    PutXmm(7, 0xFF800000, 0x7FC00000, 0x00000001, 0xBDCCCCCD);
    const std::string zeros = "00000000 00000000 00000000 00000000\r\n";
    const std::string zeroFloats = "0               0               0               0\r\n";
    EXPECT_EQ(Run("R SSE"),
              Separator +
                  "MXCSR=00001F80       XMM0..XMM7, element 3 first: hexadecimal, then floats\r\n"
                  "XMM0=" + zeros +
                  "XMM1=40800000 40400000 40000000 3FC00000\r\n"
                  "XMM2=" + zeros + "XMM3=" + zeros + "XMM4=" + zeros + "XMM5=" + zeros +
                  "XMM6=" + zeros +
                  "XMM7=FF800000 7FC00000 00000001 BDCCCCCD\r\n"
                  "XMM0 " + zeroFloats +
                  "XMM1 4               3               2               1.5\r\n"
                  "XMM2 " + zeroFloats + "XMM3 " + zeroFloats + "XMM4 " + zeroFloats +
                  "XMM5 " + zeroFloats + "XMM6 " + zeroFloats +
                  "XMM7 -INF            +QNAN           1.40129846e-45  -0.100000001\r\n" +
                  Separator);
}

TEST_F(RegisterSetsTest, YmmJoinsTheUpperHalvesToTheXmmRegisters) {
    EXPECT_EQ(Run("R YMM"),
              "The AVX state is not available: the system gives no YMM registers here.\r\n");
    // Without AVX the command ends at its message, before the floating-point state that holds the
    // lower halves is fetched.
    EXPECT_FALSE(Called("GetThreadContext 00010028")) << "nothing else is read then";

    platform.avxGiven = true;
    PutXmm(2, 4, 3, 2, 1);
    // Written straight to memory, so the lowest element comes first: 5 is element 4 of YMM2 and 8
    // is element 7, which the view prints first.
    const uint32_t upper[] = {5, 6, 7, 8};
    std::memcpy(platform.avxUpper[ThreadId].bytes[2], upper, sizeof upper);
    const std::string out = Run("r ymm");
    EXPECT_EQ(out.substr(0, Separator.size()), Separator);
    EXPECT_NE(out.find("YMM1=00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                       "00000000\r\nYMM2=00000008 00000007 00000006 00000005 00000004 00000003 "
                       "00000002 00000001\r\nYMM3="),
              std::string::npos)
        << out;
    // Two separators and eight registers, one line each.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
}

TEST_F(RegisterSetsTest, AFailedReadShowsOnlyItsMessage) {
    platform.failGetContext = true;
    // Needed for R YMM to get as far as the failing read; otherwise it would stop at the message
    // that AVX is not available.
    platform.avxGiven = true;
    for (const char* line : {"R FPU", "R SSE", "R YMM"}) {
        EXPECT_EQ(Run(line), "GetThreadContext error!\r\n") << line;
    }
}

// The name of a set must be the whole word and the last one: SSEX is not taken as SSE, and the 1
// after FPU is refused, not ignored.
TEST_F(RegisterSetsTest, ASetTakesNoFurtherWord) {
    EXPECT_EQ(Run("R FPU 1"), "Unexpected word 1 (usage: R [register=value ...])!\r\n");
    EXPECT_EQ(Run("R SSEX"), "Unexpected word SSEX (usage: R [register=value ...])!\r\n");
    EXPECT_TRUE(platform.calls.empty()) << "nothing read";
}

}  // namespace
}  // namespace stepwise
