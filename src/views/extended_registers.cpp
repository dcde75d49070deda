// The registers beyond the general ones: the x87 stack (R FPU), the SSE registers (R SSE) and
// the AVX registers (R YMM), from the FXSAVE image of the context and the system's AVX state.
#include <cstring>
#include <string>

#include "target/target.h"
#include "views/decimal.h"
#include "views/separator.h"
#include "views/views.h"

namespace stepwise {

namespace {

template <typename Value>
Value At(const ThreadContext& state, uint32_t offset) {
    Value value{};
    std::memcpy(&value, state.ExtendedRegisters + offset, sizeof value);
    return value;
}

// An x87 register of the image: its significand and its sign and exponent.
struct StackRegister {
    uint64_t significand;
    uint16_t signExponent;
};

StackRegister StackRegisterAt(const ThreadContext& state, int index) {
    const uint32_t slot = FxStackRegisters + static_cast<uint32_t>(index) * FxStackSlotSize;
    return {At<uint64_t>(state, slot), At<uint16_t>(state, slot + 8)};
}

// The two-bit tags of the full tag word, and their names.
enum Tag : uint32_t { TagValid = 0, TagZero = 1, TagSpecial = 2, TagEmpty = 3 };
constexpr const char* TagNames[] = {"valid", "zero", "special", "empty"};

Tag TagOfContent(const StackRegister& reg) {
    const int exponent = reg.signExponent & 0x7FFF;
    if (exponent == 0x7FFF) return TagSpecial;
    if (exponent == 0) return reg.significand == 0 ? TagZero : TagSpecial;
    return (reg.significand >> 63) != 0 ? TagValid : TagSpecial;
}

uint32_t TopOf(const ThreadContext& state) {
    return (At<uint16_t>(state, FxStatusWord) >> 11) & 7u;
}

// The tag of ST(index): empty where the abridged tag of its physical register says so, else
// what its content is.
Tag TagOfStack(const ThreadContext& state, int index) {
    const uint32_t physical = (TopOf(state) + static_cast<uint32_t>(index)) & 7u;
    if (((At<uint8_t>(state, FxAbridgedTag) >> physical) & 1u) == 0) return TagEmpty;
    return TagOfContent(StackRegisterAt(state, index));
}

// The full tag word, two bits for each physical register, as FSTENV writes it.
uint32_t FullTagWord(const ThreadContext& state) {
    uint32_t word = 0;
    for (int index = 0; index < 8; ++index) {
        const uint32_t physical = (TopOf(state) + static_cast<uint32_t>(index)) & 7u;
        word |= static_cast<uint32_t>(TagOfStack(state, index)) << (2 * physical);
    }
    return word;
}

uint32_t XmmElement(const ThreadContext& state, int reg, int element) {
    return At<uint32_t>(state, FxXmmRegisters + static_cast<uint32_t>(reg) * XmmSize +
                                   static_cast<uint32_t>(element) * 4);
}

uint32_t UpperElement(const AvxUpperHalves& upper, int reg, int element) {
    uint32_t value = 0;
    std::memcpy(&value, upper.bytes[reg] + element * 4, sizeof value);
    return value;
}

// The floats of a row, each in a column of this width (the last without its blanks).
constexpr std::size_t FloatColumn = 16;

std::string FloatRow(const ThreadContext& state, int reg) {
    std::string row;
    for (int element = 3; element >= 0; --element) {
        std::string text = SingleValueText(XmmElement(state, reg, element));
        if (element != 0) text.resize(FloatColumn, ' ');
        row += text;
    }
    return row;
}

}  // namespace

void ShowFpuView(ViewState& session) {
    ThreadContext state;
    if (!ReadFloatingState(session, state)) return;
    session.Print("%s", ViewSeparator);
    session.Print("FCW=%04X FSW=%04X FTW=%04X TOP=%u FOP=%04X FIP=%04X:%08X FDP=%04X:%08X\r\n",
                  At<uint16_t>(state, FxControlWord), At<uint16_t>(state, FxStatusWord),
                  FullTagWord(state), TopOf(state), At<uint16_t>(state, FxOpcode) & 0x7FFu,
                  At<uint16_t>(state, FxInstructionSelector),
                  At<uint32_t>(state, FxInstructionOffset), At<uint16_t>(state, FxDataSelector),
                  At<uint32_t>(state, FxDataOffset));
    for (int index = 0; index < 8; ++index) {
        const StackRegister reg = StackRegisterAt(state, index);
        session.Print("ST%d=%04X %08X %08X %-7s %s\r\n", index, reg.signExponent,
                      static_cast<uint32_t>(reg.significand >> 32),
                      static_cast<uint32_t>(reg.significand), TagNames[TagOfStack(state, index)],
                      ExtendedValueText(reg.significand, reg.signExponent).c_str());
    }
    session.Print("%s", ViewSeparator);
}

void ShowSseView(ViewState& session) {
    ThreadContext state;
    if (!ReadFloatingState(session, state)) return;
    session.Print("%s", ViewSeparator);
    session.Print("MXCSR=%08X       XMM0..XMM7, element 3 first: hexadecimal, then floats\r\n",
                  At<uint32_t>(state, FxMxcsr));
    for (int reg = 0; reg < XmmCount; ++reg) {
        session.Print("XMM%d=%08X %08X %08X %08X\r\n", reg, XmmElement(state, reg, 3),
                      XmmElement(state, reg, 2), XmmElement(state, reg, 1),
                      XmmElement(state, reg, 0));
    }
    for (int reg = 0; reg < XmmCount; ++reg) {
        session.Print("XMM%d %s\r\n", reg, FloatRow(state, reg).c_str());
    }
    session.Print("%s", ViewSeparator);
}

void ShowYmmView(ViewState& session) {
    AvxUpperHalves upper{};
    const AvxRead read = ReadAvxState(session, upper);
    if (read == AvxRead::Failed) return;
    if (read == AvxRead::NotGiven) {
        session.Print("The AVX state is not available: the system gives no YMM registers here.\r\n");
        return;
    }
    ThreadContext state;
    if (!ReadFloatingState(session, state)) return;
    session.Print("%s", ViewSeparator);
    for (int reg = 0; reg < XmmCount; ++reg) {
        session.Print("YMM%d=%08X %08X %08X %08X %08X %08X %08X %08X\r\n", reg,
                      UpperElement(upper, reg, 3), UpperElement(upper, reg, 2),
                      UpperElement(upper, reg, 1), UpperElement(upper, reg, 0),
                      XmmElement(state, reg, 3), XmmElement(state, reg, 2),
                      XmmElement(state, reg, 1), XmmElement(state, reg, 0));
    }
    session.Print("%s", ViewSeparator);
}

}  // namespace stepwise
