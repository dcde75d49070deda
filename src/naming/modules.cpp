// The module list: the modules mapped in the debuggee with their address ranges, taken from a
// module snapshot at the first stop and again whenever an address falls outside all of them.
#include <cstring>
#include <strings.h>

#include "naming/naming.h"

namespace stepwise {

namespace {

// Keeps the session's list of mapped modules and answers lookups by address, base or name.
// FindModule and FindModuleByName scan the list as it stands and, on a miss, clear it, take a new
// snapshot and scan once more. FindModuleAtBase never refreshes. A refresh destroys the old
// records, so a ModuleRecord pointer must not be kept across a lookup that may miss.
bool Holds(const ModuleRecord& module, uint32_t address) {
    // The base itself does not count as inside; the end is compared without wrapping.
    return address > module.base && address - module.base < module.size;
}

const ModuleRecord* ScanModuleList(const NamingState& session, uint32_t address) {
    for (const ModuleRecord& module : session.moduleList) {
        if (Holds(module, address)) return &module;
    }
    return nullptr;
}

void AppendModule(NamingState& session, const ModuleEntry& entry) {
    ModuleRecord& module = session.moduleList.emplace_back();
    module.base = entry.modBaseAddr;
    module.size = entry.modBaseSize;
    // Stopping one short of the source array's size leaves a place for the terminator even when
    // the entry has none.
    const std::size_t length = strnlen(entry.szModule, sizeof entry.szModule - 1);
    std::memcpy(module.name, entry.szModule, length);
    module.name[length] = '\0';
    const std::size_t pathLength = strnlen(entry.szExePath, sizeof entry.szExePath - 1);
    std::memcpy(module.path, entry.szExePath, pathLength);
    module.path[pathLength] = '\0';
}

}  // namespace

void BuildModuleList(NamingState& session) {
    const Handle snapshot = session.platform.CreateModuleSnapshot(session.processId);
    // The list stays as it was, which is empty when a lookup has just cleared it.
    if (snapshot == 0) {
        session.Print("CreateToolhelp32Snapshot error!\r\n");
        return;
    }
    ModuleEntry entry{};
    // Module32First requires the structure's size to be set beforehand.
    entry.dwSize = sizeof entry;
    for (bool more = session.platform.Module32First(snapshot, entry); more;
         more = session.platform.Module32Next(snapshot, entry)) {
        AppendModule(session, entry);
    }
    session.platform.CloseHandle(snapshot);
}

void ClearModuleList(NamingState& session) { session.moduleList.clear(); }

const ModuleRecord* FindModuleAtBase(const NamingState& session, uint32_t base) {
    for (const ModuleRecord& module : session.moduleList) {
        if (module.base == base) return &module;
    }
    return nullptr;
}

// An address outside all modules costs a new snapshot on every call.
const ModuleRecord* FindModule(NamingState& session, uint32_t address) {
    if (const ModuleRecord* module = ScanModuleList(session, address)) return module;
    ClearModuleList(session);
    BuildModuleList(session);
    return ScanModuleList(session, address);
}

}  // namespace stepwise

namespace stepwise {

namespace {

// The stem ends at the last dot: "kernel32.dll" answers to "KERNEL32" and "kernel32.dll", and
// "a.b.dll" to "a.b" but not to "a".
bool NamesModule(const ModuleRecord& module, std::string_view name) {
    const std::string_view full(module.name);
    const std::size_t dot = full.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? full : full.substr(0, dot);
    for (const std::string_view candidate : {stem, full}) {
        // Equal lengths are required first, since strncasecmp alone would accept a mere prefix.
        if (candidate.size() == name.size() &&
            strncasecmp(candidate.data(), name.data(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

const ModuleRecord* ScanByName(const NamingState& session, std::string_view name) {
    for (const ModuleRecord& module : session.moduleList) {
        if (NamesModule(module, name)) return &module;
    }
    return nullptr;
}

}  // namespace

const ModuleRecord* FindModuleByName(NamingState& session, std::string_view name) {
    // An empty name returns before it can cause a rebuild.
    if (name.empty()) return nullptr;
    if (const ModuleRecord* module = ScanByName(session, name)) return module;
    ClearModuleList(session);
    BuildModuleList(session);
    return ScanByName(session, name);
}

}  // namespace stepwise
