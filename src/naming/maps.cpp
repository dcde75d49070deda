// LM, the modules of the debuggee in address order with the kind of their symbols, and MM, its memory map: every region that
// is reserved or committed, with what is known to live there.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "naming/naming.h"

namespace stepwise {

namespace {

// Prints two tables about the debuggee, both built from the session's module list. PrintModuleList
// takes the list afresh, sorts a view of it and adds a line on each module's symbols.
// PrintMemoryMap queries one region, or steps from region to region through the address space, and
// PrintRegion turns each into a row. Module ranges are matched before the stack when a region's
// owner is sought, and the stack is recognized by the allocation that holds ESP.
constexpr uint32_t MemoryTypeImage = 0x1000000;
constexpr uint32_t MemoryTypeMapped = 0x40000;
constexpr uint32_t MemoryTypePrivate = 0x20000;
constexpr uint32_t PageNoCache = 0x200;
constexpr uint32_t PageWriteCombine = 0x400;
// The end of the 32-bit user address space as far as the map is walked.
constexpr uint64_t AddressSpaceEnd = 0x100000000ull;

// The symbols' line of LM stands under the module's name.
constexpr const char* SymbolsIndent = "                  ";

constexpr const char* ModuleLine =
    "-----------------------------------------------------------------------------\r\n";

struct ProtectionName {
    uint32_t protect;
    const char* text;
};

constexpr ProtectionName Protections[] = {
    {PAGE_NOACCESS, "NOACCESS"},      {PAGE_READONLY, "R"},
    {PAGE_READWRITE, "RW"},           {PAGE_WRITECOPY, "WRITECOPY"},
    {PAGE_EXECUTE, "X"},              {PAGE_EXECUTE_READ, "RX"},
    {PAGE_EXECUTE_READWRITE, "RWX"},  {PAGE_EXECUTE_WRITECOPY, "X WRITECOPY"},
};

// The low byte picks one base name and the higher bits add words: PAGE_READWRITE with PAGE_GUARD,
// 0x104, gives "RW GUARD". Zero gives an empty text, which PrintRegion relies on for regions that
// are not committed.
std::string ProtectionText(uint32_t protect) {
    if (protect == 0) return "";
    std::string text;
    for (const ProtectionName& name : Protections) {
        if ((protect & 0xFF) == name.protect) text = name.text;
    }
    // A low byte outside the table is shown as two hex digits, so the column still tells what was
    // reported.
    if (text.empty()) {
        char unknown[16];
        std::snprintf(unknown, sizeof unknown, "%02X", protect & 0xFF);
        text = unknown;
    }
    if (protect & PAGE_GUARD) text += " GUARD";
    if (protect & PageNoCache) text += " NOCACHE";
    if (protect & PageWriteCombine) text += " WRITECOMBINE";
    return text;
}

const char* StateText(uint32_t state) {
    switch (state) {
        case MEM_COMMIT: return "commit";
        case MEM_RESERVE: return "reserve";
        case MEM_FREE: return "free";
        default: return "?";
    }
}

const char* TypeText(uint32_t type) {
    switch (type) {
        case MemoryTypeImage: return "image";
        case MemoryTypeMapped: return "mapped";
        case MemoryTypePrivate: return "private";
        default: return "";
    }
}

// What lives in a region: the module that holds it, or "stack" for the allocation that holds
// the current thread's ESP.
std::string RegionOwner(const NamingState& session, const MemoryRegion& region,
                        uint32_t stackAllocation) {
    // A region starting exactly at the module's base counts here, unlike in FindModule, since the
    // image's first region begins there.
    for (const ModuleRecord& module : session.moduleList) {
        if (region.BaseAddress >= module.base && region.BaseAddress - module.base < module.size) {
            return module.name;
        }
    }
    // Comparing allocation bases names every region of the stack's reservation, its reserved and
    // guard parts too, not just the one holding ESP.
    if (region.State != MEM_FREE && stackAllocation != 0 &&
        region.AllocationBase == stackAllocation) {
        return "stack";
    }
    return "";
}

void PrintRegion(NamingState& session, const MemoryRegion& region, uint32_t stackAllocation) {
    // The protection is shown for committed pages alone; a reserved or free region has no current
    // one.
    const std::string protect = ProtectionText(region.State == MEM_COMMIT ? region.Protect : 0);
    const std::string owner = RegionOwner(session, region, stackAllocation);
    session.Print("%08X %08X %-7s %-16s %-7s %s\r\n", region.BaseAddress,
                  region.RegionSize, StateText(region.State), protect.c_str(),
                  TypeText(region.Type), owner.c_str());
}

// The line under a module's own: the kind of its symbols and the file they came from.
void PrintModuleSymbols(NamingState& session, uint32_t base) {
    // Stays null for a module without a symbol record, which is then printed with the name of
    // SymbolSource::None.
    const LoadedSymbols* loaded = nullptr;
    for (const LoadedSymbols& module : session.loadedSymbols) {
        if (module.base == base) loaded = &module;
    }
    const char* kind = symbols::SourceName(loaded != nullptr ? loaded->symbols.source
                                                             : symbols::SymbolSource::None);
    if (loaded == nullptr || loaded->symbols.sourceFile.empty()) {
        session.Print("%s%s\r\n", SymbolsIndent, kind);
        return;
    }
    session.Print("%s%-7s %s\r\n", SymbolsIndent, kind, loaded->symbols.sourceFile.c_str());
}

}  // namespace

void PrintModuleList(NamingState& session) {
    // BuildModuleList appends, so without this each module would be listed twice.
    ClearModuleList(session);
    BuildModuleList(session);
    // Pointers are sorted instead of the list itself, which keeps its snapshot order for the
    // lookups that take the first match. They stay valid because nothing changes the list before
    // the loop ends.
    std::vector<const ModuleRecord*> modules;
    for (const ModuleRecord& module : session.moduleList) modules.push_back(&module);
    std::sort(modules.begin(), modules.end(),
              [](const ModuleRecord* a, const ModuleRecord* b) { return a->base < b->base; });
    session.Print("%s", ModuleLine);
    session.Print("Base     End      Name                 Path\r\n");
    session.Print("%sSymbols File\r\n", SymbolsIndent);
    for (const ModuleRecord* module : modules) {
        session.Print("%08X %08X %-20s %s\r\n", module->base, module->base + module->size,
                      module->name, module->path);
        PrintModuleSymbols(session, module->base);
    }
    session.Print("%s", ModuleLine);
}

void PrintMemoryMap(NamingState& session, bool one, uint32_t address) {
    if (session.moduleList.empty()) BuildModuleList(session);
    // Found once for all rows. When the query fails the base is 0, and RegionOwner then names no
    // region "stack".
    MemoryRegion stack{};
    const uint32_t stackAllocation =
        session.platform.VirtualQueryEx(session.processHandle, session.context.Esp, stack) ==
                MemoryRegionSize
            ? stack.AllocationBase
            : 0;

    session.Print("%s", ModuleLine);
    session.Print("Base     Size     State   Protect          Type    Owner\r\n");
    if (one) {
        MemoryRegion region{};
        // The call returns the number of bytes it filled in, so anything but the full size counts
        // as failure.
        if (session.platform.VirtualQueryEx(session.processHandle, address, region) !=
            MemoryRegionSize) {
            session.Print("VirtualQueryEx error!\r\n");
        } else {
            PrintRegion(session, region, stackAllocation);
        }
        session.Print("%s", ModuleLine);
        return;
    }
    // The position is 64 bits wide so that a last region ending at 0x100000000 ends the loop; in
    // 32 bits it would wrap to 0 and start over.
    for (uint64_t at = 0; at < AddressSpaceEnd;) {
        MemoryRegion region{};
        if (session.platform.VirtualQueryEx(session.processHandle, static_cast<uint32_t>(at),
                                            region) != MemoryRegionSize ||
            region.RegionSize == 0) {
            break;
        }
        // Free regions are left out of the full walk, though a query for one address does print
        // them.
        if (region.State != MEM_FREE) PrintRegion(session, region, stackAllocation);
        at = uint64_t{region.BaseAddress} + region.RegionSize;
    }
    session.Print("%s", ModuleLine);
}

}  // namespace stepwise
