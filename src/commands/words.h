// The readers of command words: hexadecimal numbers, the whole words and the rest of the line
// being executed, addresses and counts typed as words, byte patterns, and the messages about a
// word that has no value. The handlers read their parameters with these and hand the values to
// the mechanisms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "search/search.h"

namespace stepwise {

// Hexadecimal without prefix; 0 stands for an empty or invalid text. With report set, a bad
// character prints "Invoid hex value!". A command slot is passed through SlotText.
uint32_t ParseHex(CommandState& session, std::string_view text, bool report);

// The whole k-th word of a record: the slot's text or, for a full slot, the word of the line being
// executed that the slot begins (a word of more than 20 characters).
std::string_view ParameterWord(const CommandState& session, const CommandRecord& record, int k);
// The line being executed from its k-th word on, without the blanks and the CR at its end; the
// record's slots joined by blanks when no line is known for it.
std::string LineFromWord(const CommandState& session, const CommandRecord& record, int k);
// The same from a given line.
std::string LineFromWord(std::string_view line, const CommandRecord& record, int k);

// A parameter word equals the expected word in any case.
bool WordIs(std::string_view word, std::string_view expected);

// "Invalid KIND WORD (why)!" for a word without a value, KIND being "address" or "value".
void ReportNoValue(CommandState& session, const char* kind, std::string_view word,
                   const std::string& why);

// Words from the k-th on that the command does not take: true, after
// "Unexpected word WORD (usage: USAGE)!" naming the first, when the line (the record's when
// none is given) has any.
bool RefuseWordsFrom(CommandState& session, const CommandRecord& record, std::string_view line,
                     int k);
// "Unexpected word WORD (usage: USAGE)!" for a word the command does not take.
void ReportUnexpectedWord(CommandState& session, const CommandRecord& record,
                          std::string_view word);

// An address parameter of the first nineteen commands: true with the address of a plain number
// other than 0 (read as ParseHex reads it) or of an expression with a value, 0 included (EAX
// holding 0 is the address 0). False when none is given: a missing word or a plain number that
// reads as 0, quietly, and any other word after the parser's "Invoid hex value!", as before.
bool ParseAddress(CommandState& session, std::string_view word, uint32_t& address);

// A length or count parameter of the later commands: a hexadecimal number other than 0; else
// false after the message.
bool ReadCount(CommandState& session, std::string_view word, uint32_t& value, const char* message);

// An address parameter of the later commands: false, after "Invalid address WORD (why)!", when
// the word is neither a number nor an expression; a missing word is "Need valid parameter!".
bool ReadAddress(CommandState& session, std::string_view word, uint32_t& value);

// The address and the length of F and S (words 1 and 2): false after the message of the first
// that cannot be read.
bool ReadAddressAndLength(CommandState& session, const CommandRecord& record, uint32_t& address,
                          uint32_t& length);

// The number in a parameter slot that the command needs: 0, after the parser's report of a bad
// character and the command's own message, when it is missing or invalid.
uint32_t RequiredNumber(CommandState& session, const char (&slot)[CommandSlotSize],
                        const char* missingMessage);
// The same for an address: a number or an address expression (ParseAddress); false after the
// messages when none is given. An expression whose value is 0 is the address 0.
bool RequiredAddress(CommandState& session, const CommandRecord& record, int k,
                     const char* missingMessage, uint32_t& address);
constexpr const char* MissingParameter = "Need valid parameter!\r\n";
constexpr const char* MissingId = "Need valid ID!\r\n";

// One or two hexadecimal digits.
bool ParseByte(std::string_view word, uint8_t& value);
// A byte pattern: hexadecimal bytes of one or two digits, "??" for any byte (when wildcards
// are allowed), "text" (ASCII) and u"text" (UTF-16), separated by blanks. A mask byte is 0xFF
// for a given byte and 0 for "??". False with a message (without line end) when the text is
// not such a pattern or is empty.
bool ParseBytePattern(std::string_view text, bool wildcards, BytePattern& pattern,
                      std::string& error);

// What the assignments of an R line set: general registers and flags, XMM registers.
struct AssignedRegisters {
    bool general = false;
    bool vectors = false;
};
// The register assignments of R (EAX=1 ZF=0 XMM1=1.5,2,3,4 ...), every word of the line, also
// past the seven of the record: every word is checked first; then the registers are set and the
// context (for XMM registers the SSE state) written back. False after the message of the first
// bad word, with nothing changed.
bool ReadAndAssignRegisters(CommandState& session, const CommandRecord& record,
                            AssignedRegisters& assigned);
// An assignment to XMM0..XMM7 (XMM1=...): its value may be longer than a command slot.
bool IsVectorAssignment(std::string_view word);
// The register sets that R shows by name: FPU, SSE, YMM.
bool IsRegisterSetWord(std::string_view word);
// Whether R was given assignments (a parameter word with '=' anywhere in the line), from the
// line being executed or from the words of a line after its command word.
bool HasAssignments(const CommandState& session, const CommandRecord& record);
bool HasAssignments(std::string_view words);

}  // namespace stepwise
