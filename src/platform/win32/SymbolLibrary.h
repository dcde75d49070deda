// The system's symbol library (dbghelp.dll), loaded at its first use so that stepwise starts
// where it is missing; it reads the PDBs of modules, keeps them while the modules are loaded and
// walks up the stack through their unwind data.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace stepwise {

class SymbolLibrary {
public:
    SymbolLibrary() = default;
    ~SymbolLibrary();
    SymbolLibrary(const SymbolLibrary&) = delete;
    SymbolLibrary& operator=(const SymbolLibrary&) = delete;

    PdbLoad Read(const PdbRequest& request, PdbContents& contents);
    void Drop(Handle process, uint32_t base);
    bool Walk(Handle process, Handle thread, const WalkRegisters& frame, WalkRegisters& caller);

    struct Functions;

private:
    bool Load();
    bool Begin(Handle process);

    void* library_ = nullptr;
    Functions* functions_ = nullptr;
    bool tried_ = false;
    Handle process_ = 0;  // the process the library was set up for
};

}  // namespace stepwise
