// What the independent decoder says about one command, put into this decoder's terms: whether
// the instruction table has a row for it, and the mnemonic this decoder should write.
#pragma once

#include <Zydis/Zydis.h>

#include <cstdint>
#include <string>

namespace stepwise::differential {

struct PeerView {
    bool covered = false;
    std::string mnemonic;     // in this decoder's spelling, with "LOCK " or "REP " in front
    std::string peerName;     // the peer's own mnemonic, upper case (for the reports)
    std::string uncoveredWhy; // why a command is left out, when it is
};

PeerView ViewOfPeer(const ZydisDecodedInstruction& instruction,
                    const ZydisDecodedOperand* operands);

// This decoder's mnemonic from its command text: the first word, joined with the next word for
// LOCK and the REP forms; LOOPD forms written as the peer writes them.
std::string MnemonicOfText(const char* text);

// The registers a command's text names, in order, as "EAX EBP": general, segment (not a
// segment override before ':'), x87 as ST0..ST7, MMX, control and debug registers.
std::string RegistersOfText(const char* text);

// The same from the peer's visible operands: register operands, and the base and index of
// memory operands.
std::string RegistersOfPeer(const ZydisDecodedInstruction& instruction,
                            const ZydisDecodedOperand* operands);

}  // namespace stepwise::differential
