// Access to the suspended debuggee: its thread context, its memory and the protection of its
// pages, and the hexadecimal numbers the user types.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace stepwise {

struct Session;
struct ThreadRecord;

// The record of a thread, made with a handle of the debugger's own (kept until the thread ends)
// when the thread is met for the first time; none when it cannot be opened.
ThreadRecord* OpenKnownThread(Session& session, uint32_t threadId);
// Makes the thread the current one. False, and the current thread unchanged, when it cannot be
// opened.
bool SwitchToThread(Session& session, uint32_t threadId);

// Reads the context of the current thread into session.context (flags 0x00010017).
bool ReadContext(Session& session);
// Writes session.context back to the current thread.
bool WriteContext(Session& session);
// The same for the context of any thread of the debuggee, into and from a copy of the caller.
bool ReadContextOf(Session& session, Handle thread, ThreadContext& context);
bool WriteContextOf(Session& session, Handle thread, const ThreadContext& context);
// Sets the trap flag in session.context (written back by the caller) for a single step of the
// debugger's own, and records that the next single step is the debugger's.
void SetTrapFlag(Session& session);

// Hexadecimal without prefix; 0 stands for an empty or invalid text. With report set, a bad
// character prints "Invoid hex value!". A command slot is passed through SlotText.
uint32_t ParseHex(Session& session, std::string_view text, bool report);

bool ReadMemory(Session& session, uint32_t address, void* buffer, uint32_t size);
bool WriteMemory(Session& session, uint32_t address, const void* buffer, uint32_t size);
// Changes the protection of the page holding the address; returns the previous protection.
uint32_t SetProtection(Session& session, uint32_t address, uint32_t protection);
// Reads with the guards of memory breakpoints lifted from the first page and the page just past
// the range, restored afterwards (the second page first).
bool GuardedRead(Session& session, uint32_t address, void* buffer, uint32_t size);
// Writes one byte of code under a temporary read-write protection.
bool WriteCodeByte(Session& session, uint32_t address, uint8_t value);
// Writes bytes page by page, each page under a temporary read-write protection; the number of
// bytes written before a page failed, or the size.
uint32_t WriteCodeBytes(Session& session, uint32_t address, const uint8_t* bytes, uint32_t size);
// How many bytes from the address WriteCodeBytes can write, found without writing any: every
// page is tried with the temporary read-write protection and given its own back; a page that
// takes none (memory not committed, a view that cannot be made writable) counts only when its
// own protection lets it be written. The size when every page can be written.
uint32_t WritableLength(Session& session, uint32_t address, uint32_t size);

constexpr uint32_t PageOf(uint32_t address) { return address & ~0xFFFu; }

}  // namespace stepwise
