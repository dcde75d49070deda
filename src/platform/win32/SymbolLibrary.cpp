// The PDB of a module through dbghelp.dll: set up once for the debuggee (no invasion: the
// modules are given one by one), the module loaded from its file at its base, its symbols and
// lines copied out; a module with a PDB stays loaded until it is dropped, so that the library's
// walk up the stack finds its unwind data (FPO and frame data).
#include "platform/win32/SymbolLibrary.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace stepwise {

namespace {

// Binds dbghelp.dll at run time and uses it to copy a module's PDB into PdbContents and to step
// from a stack frame to its caller. Read drives the setup: Load binds the functions once, Begin
// opens the library's session for the process, then the module is loaded and the callbacks gather
// symbols and lines through a Collected. Drop and Walk set nothing up themselves and do nothing
// useful until Read has opened the session for the same process. That session is held in process_,
// and one process has it at a time.
constexpr ULONG TagFunction = 5;
constexpr ULONG TagData = 7;
constexpr ULONG TagPublic = 10;
// Line loading is what gives SymEnumLines its rows, and undecorated names are asked for. The last
// two options keep the library from stopping the debugger with error boxes or prompts.
constexpr DWORD Options =
    SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS;

HANDLE ToNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The type is deduced from the field passed in, so the cast always matches the signature declared
// there. A function the library lacks leaves the field null and gives false.
template <typename Function>
bool Bind(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

// What the enumerations fill, passed through their context pointer.
struct Collected {
    // The base the library reported; the callbacks subtract it from its 64-bit addresses to get
    // offsets.
    DWORD64 base = 0;
    PdbContents* contents = nullptr;
    // Public names wait here until the enumeration is over, because AddPublics must know where the
    // functions and variables begin.
    std::vector<LibrarySymbol> publics;
    // File name to its index in contents->files; the two grow together.
    std::map<std::string, uint32_t> files;
};

// TRUE asks the library for the next symbol, so skipped entries return it too; FALSE would end the
// enumeration.
BOOL CALLBACK OnSymbol(PSYMBOL_INFO symbol, ULONG, PVOID context) {
    auto& collected = *static_cast<Collected*>(context);
    if (symbol->Tag != TagFunction && symbol->Tag != TagData && symbol->Tag != TagPublic) {
        return TRUE;
    }
    // An address below the base would wrap to a huge offset, and a symbol without a name is of no
    // use to a lookup.
    if (symbol->Address < collected.base || symbol->NameLen == 0) return TRUE;
    LibrarySymbol entry;
    entry.rva = static_cast<uint32_t>(symbol->Address - collected.base);
    entry.size = symbol->Size;
    // Public names are thus marked as code, whatever they stand for.
    entry.data = symbol->Tag == TagData;
    // The length is bounded by the name buffer's size, so a name without a final zero is not read
    // past its end.
    entry.name.assign(symbol->Name, strnlen(symbol->Name, symbol->MaxNameLen));
    (symbol->Tag == TagPublic ? collected.publics : collected.contents->symbols)
        .push_back(std::move(entry));
    return TRUE;
}

uint32_t FileIndex(Collected& collected, const char* name) {
    // The index offered is the list's size before the name is added: the first file gets 0, the
    // next new one 1, and a repeated name keeps its old index.
    const auto [place, added] = collected.files.try_emplace(
        name, static_cast<uint32_t>(collected.contents->files.size()));
    if (added) collected.contents->files.push_back(name);
    return place->second;
}

BOOL CALLBACK OnLine(PSRCCODEINFO line, PVOID context) {
    auto& collected = *static_cast<Collected*>(context);
    // Rows below the base are left out, as their offset would wrap.
    if (line->Address < collected.base) return TRUE;
    LibraryLine row;
    row.rva = static_cast<uint32_t>(line->Address - collected.base);
    row.line = line->LineNumber;
    row.file = FileIndex(collected, line->FileName);
    collected.contents->lines.push_back(row);
    return TRUE;
}

// A public name counts only where no function or variable of the PDB begins.
void AddPublics(Collected& collected) {
    std::set<uint32_t> named;
    for (const LibrarySymbol& symbol : collected.contents->symbols) named.insert(symbol.rva);
    for (LibrarySymbol& symbol : collected.publics) {
        // insert tells whether the offset was still free, and takes it in the same step. With a
        // function at 0x1000 and publics at 0x1000, 0x2000 and 0x2000, just the first public at
        // 0x2000 is added.
        if (named.insert(symbol.rva).second) collected.contents->symbols.push_back(std::move(symbol));
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    // A path without a slash gives ".", the current directory.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// The signatures and the WINAPI convention must match the library's own, since the casts in Bind
// hide a mismatch from the compiler. The pointers are good only while the library stays loaded.
struct SymbolLibrary::Functions {
    DWORD(WINAPI* setOptions)(DWORD);
    BOOL(WINAPI* initialize)(HANDLE, PCSTR, BOOL);
    BOOL(WINAPI* cleanup)(HANDLE);
    BOOL(WINAPI* setSearchPath)(HANDLE, PCSTR);
    DWORD64(WINAPI* loadModule)(HANDLE, HANDLE, PCSTR, PCSTR, DWORD64, DWORD, PMODLOAD_DATA, DWORD);
    BOOL(WINAPI* unloadModule)(HANDLE, DWORD64);
    BOOL(WINAPI* moduleInfo)(HANDLE, DWORD64, PIMAGEHLP_MODULE64);
    BOOL(WINAPI* enumSymbols)(HANDLE, ULONG64, PCSTR, PSYM_ENUMERATESYMBOLS_CALLBACK, PVOID);
    BOOL(WINAPI* enumLines)(HANDLE, ULONG64, PCSTR, PCSTR, PSYM_ENUMLINES_CALLBACK, PVOID);
    // The walk; null where the library has none (the PDBs are still read).
    BOOL(WINAPI* stackWalk)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID,
                            PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64,
                            PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64);
    PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTable;
    PGET_MODULE_BASE_ROUTINE64 moduleBase;
};

SymbolLibrary::~SymbolLibrary() {
    // The cleanup runs inside the library, so it must come before FreeLibrary. A non-zero process_
    // means that initialize succeeded and has not been undone.
    if (functions_ != nullptr && process_ != 0) functions_->cleanup(ToNative(process_));
    delete functions_;
    if (library_ != nullptr) FreeLibrary(static_cast<HMODULE>(library_));
}

bool SymbolLibrary::Load() {
    // The outcome of the first try is kept: after a failure, later calls return false without
    // loading the library again.
    if (tried_) return functions_ != nullptr;
    tried_ = true;
    HMODULE library = LoadLibraryA("dbghelp.dll");
    if (library == nullptr) return false;
    auto* functions = new Functions{};
    const bool bound = Bind(library, "SymSetOptions", functions->setOptions) &&
                       Bind(library, "SymInitialize", functions->initialize) &&
                       Bind(library, "SymCleanup", functions->cleanup) &&
                       Bind(library, "SymSetSearchPath", functions->setSearchPath) &&
                       Bind(library, "SymLoadModuleEx", functions->loadModule) &&
                       Bind(library, "SymUnloadModule64", functions->unloadModule) &&
                       Bind(library, "SymGetModuleInfo64", functions->moduleInfo) &&
                       Bind(library, "SymEnumSymbols", functions->enumSymbols) &&
                       Bind(library, "SymEnumLines", functions->enumLines);
    // Reading a PDB needs every function bound above, so one missing name gives up the library as
    // a whole.
    if (!bound) {
        delete functions;
        FreeLibrary(library);
        return false;
    }
    if (!Bind(library, "StackWalk64", functions->stackWalk) ||
        !Bind(library, "SymFunctionTableAccess64", functions->functionTable) ||
        !Bind(library, "SymGetModuleBase64", functions->moduleBase)) {
        // Walk tests this pointer alone, so it is cleared also when one of the two helper routines
        // is the missing one.
        functions->stackWalk = nullptr;
    }
    // The members are set only after the binding succeeded, so a non-null functions_ means a
    // usable table.
    library_ = library;
    functions_ = functions;
    return true;
}

// Needs a successful Load before it, as it calls through functions_ unchecked. A repeated call for
// the same process keeps the session and the modules loaded in it.
bool SymbolLibrary::Begin(Handle process) {
    if (process_ == process) return true;
    if (process_ != 0) functions_->cleanup(ToNative(process_));
    // Cleared before the new session is tried, so that a failed initialize leaves nothing for the
    // destructor to clean up a second time.
    process_ = 0;
    functions_->setOptions(Options);
    if (!functions_->initialize(ToNative(process), nullptr, FALSE)) return false;
    process_ = process;
    return true;
}

PdbLoad SymbolLibrary::Read(const PdbRequest& request, PdbContents& contents) {
    if (!Load() || !Begin(request.process)) return PdbLoad::NoLibrary;
    HANDLE process = ToNative(request.process);
    // Lets the library look for the PDB in the folder of the module's file.
    functions_->setSearchPath(process, FolderOf(request.imagePath).c_str());
    // Removes a module still held at this base, so that the load below starts afresh. There may be
    // none, so the result is not checked.
    functions_->unloadModule(process, request.base);
    const DWORD64 base =
        functions_->loadModule(process, ToNative(request.file), request.imagePath.c_str(), nullptr,
                               request.base, request.size, nullptr, 0);
    if (base == 0) return PdbLoad::NotFound;
    IMAGEHLP_MODULE64 module{};
    // The library reads the structure's size to tell its version, so it must be set before the
    // call.
    module.SizeOfStruct = sizeof module;
    PdbLoad result = PdbLoad::NotFound;
    // The library can also load a module with other symbols, such as its exports, or with none;
    // those count as NotFound.
    if (functions_->moduleInfo(process, base, &module) && module.SymType == SymPdb) {
        contents.pdbPath = module.LoadedPdbName;
        static_assert(sizeof module.PdbSig70 == sizeof contents.guid);
        std::memcpy(contents.guid, &module.PdbSig70, sizeof contents.guid);
        contents.age = module.PdbAge;
        // A PDB that does not match is still copied and reported as Loaded; the flag leaves the
        // decision to the caller.
        contents.unmatched = module.PdbUnmatched != FALSE;
        Collected collected;
        collected.base = base;
        collected.contents = &contents;
        functions_->enumSymbols(process, base, "*", OnSymbol, &collected);
        // Must follow the symbol enumeration: run earlier, it would find neither the publics nor
        // the offsets already named.
        AddPublics(collected);
        functions_->enumLines(process, base, nullptr, nullptr, OnLine, &collected);
        result = PdbLoad::Loaded;
    }
    // Without a PDB the module is let go at once; with one it stays loaded for Walk until Drop or
    // another Read at its base.
    if (result != PdbLoad::Loaded) functions_->unloadModule(process, base);
    return result;
}

void SymbolLibrary::Drop(Handle process, uint32_t base) {
    // Does nothing when the library was never loaded or its session belongs to another process.
    if (functions_ != nullptr && process_ == process && process != 0) {
        functions_->unloadModule(ToNative(process), base);
    }
}

// Two calls of the walk: the first gives the frame of the registers back (its return address
// found), the second its caller.
bool SymbolLibrary::Walk(Handle process, Handle thread, const WalkRegisters& frame,
                         WalkRegisters& caller) {
    // The library is not loaded from here: without an earlier Read for this process there is no
    // session to walk in, and the answer is false.
    if (functions_ == nullptr || functions_->stackWalk == nullptr || process_ != process ||
        process == 0) {
        return false;
    }
    CONTEXT context{};
    // Tells the library which register groups are valid. EAX, ECX and EDX belong to the integer
    // group but are not carried by WalkRegisters, so they stay zero.
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    context.Eip = frame.eip;
    context.Esp = frame.esp;
    context.Ebp = frame.ebp;
    context.Ebx = frame.ebx;
    context.Esi = frame.esi;
    context.Edi = frame.edi;
    STACKFRAME64 step{};
    // Flat mode: the offset is the full address and the segment is not used.
    step.AddrPC = {frame.eip, 0, AddrModeFlat};
    step.AddrFrame = {frame.ebp, 0, AddrModeFlat};
    step.AddrStack = {frame.esp, 0, AddrModeFlat};
    for (int call = 0; call < 2; ++call) {
        // Both calls work on the same step and context, so the second goes on from where the first
        // ended. If either fails, caller is left unwritten. The null reading routine makes the
        // library read the process's memory through its handle.
        if (!functions_->stackWalk(IMAGE_FILE_MACHINE_I386, ToNative(process), ToNative(thread),
                                   &step, &context, nullptr, functions_->functionTable,
                                   functions_->moduleBase, nullptr)) {
            return false;
        }
    }
    // The library tells EIP, ESP and EBP in the frame record; the context holds the others as
    // far as it restores them, else as they were.
    caller = {static_cast<uint32_t>(step.AddrPC.Offset), static_cast<uint32_t>(step.AddrStack.Offset),
              static_cast<uint32_t>(step.AddrFrame.Offset), context.Ebx, context.Esi, context.Edi};
    return true;
}

}  // namespace stepwise
