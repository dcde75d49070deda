// Address expressions typed by the user: hexadecimal numbers (also after 0x), register names,
// MODULE.function (an exported name), MODULE!function and a bare name (a symbol of the
// program's own or an export), FILE:LINE (the first instruction of a source line), MODULE (its
// base), [expression] (the 32-bit value stored there), joined by
// C's operators with C's precedence: '*', '+', '-', '<<', '>>', the comparisons, '&', '^', '|',
// '&&', '||', with '-', '!' and '~' before a term (a comparison or a logical operator gives 1 or
// 0). The parser is plain code over an interface for what names mean, so that it
// runs without a debuggee; the session's meaning of the names is next to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "naming/naming.h"

namespace stepwise {

// What the names of an expression stand for.
class ExpressionNames {
public:
    virtual ~ExpressionNames() = default;
    // A register (EAX..EDI, EIP) by name in any case.
    virtual bool Register(std::string_view name, uint32_t& value) = 0;
    // The base of a module by its name, without its extension or with it.
    virtual bool Module(std::string_view name, uint32_t& base) = 0;
    // The address of an exported function (or "#ordinal", decimal) of a module. When there is
    // none, why (without line end), or an empty text for a function the module does not export.
    virtual bool Export(std::string_view module, std::string_view function, uint32_t& address,
                        std::string& why) = 0;
    // The 32-bit value stored at an address.
    virtual bool ReadDword(uint32_t address, uint32_t& value) = 0;
    // The places of a function or data name in the module named, or in every module when the
    // module is empty: the module's own symbols, then its exports; one for each module.
    virtual std::vector<NameMatch> Places(std::string_view module, std::string_view name) {
        (void)module;
        (void)name;
        return {};
    }
    // The first instruction of a line of a source file.
    virtual bool Line(std::string_view file, uint32_t line, uint32_t& address) {
        (void)file;
        (void)line;
        (void)address;
        return false;
    }
};

// An expression nests brackets and parentheses at most this deep, and has at most this many
// signs in a row before a term (--1); past either it has no value, with its own message.
constexpr int MaxExpressionDepth = 32;
constexpr int MaxExpressionSigns = 32;

// Evaluates the whole text; false with a message (English, without line end) when it is not an
// expression or a name has no meaning. Arithmetic wraps at 32 bits.
bool ParseExpression(std::string_view text, ExpressionNames& names, uint32_t& value,
                     std::string& error);

// The 32-bit registers of the thread context by name: EAX, EBX, ECX, EDX, ESI, EDI, ESP, EBP,
// then EIP.
struct ContextRegister {
    const char* name;
    uint32_t ThreadContext::*field;
};
constexpr int ContextRegisterCount = 9;
extern const ContextRegister ContextRegisters[ContextRegisterCount];
// The register of the name in any case; none when there is no such register.
const ContextRegister* FindContextRegister(std::string_view name);

// A nonempty text of hexadecimal digits only: a plain number, read as ParseHex reads it.
bool IsPlainNumber(std::string_view text);

// A word as a message quotes it: whole up to 40 characters, else its first 40 and "...".
std::string QuotedWord(std::string_view word);

// The expression with the names of the stopped debuggee: the registers of the context copy,
// the module list (built again once when a module is not in it), the export tables and memory
// in the debuggee (with the bytes the debugger's own INT3 breakpoints hide).
bool EvaluateExpression(NamingState& session, std::string_view text, uint32_t& value,
                        std::string& error);

}  // namespace stepwise
