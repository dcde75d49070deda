// The call-frame information of the loaded modules, read from the sections that each module has
// mapped: .eh_frame (allocated: in memory, also after --strip-debug), and .debug_frame where the
// linker maps it (clang's C code carries only that).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "naming/naming.h"
#include "naming/pe.h"
#include "target/target.h"

namespace stepwise {

namespace {

// A section of call-frame information larger than this is not read.
constexpr uint32_t MaxFrameSection = 16u << 20;

constexpr uint32_t ImageBaseOffset = FileHeaderEnd + 28;  // ImageBase of PE32, from the signature

// GNU ld writes the names .eh_frame and .debug_frame as /N, an offset into the COFF string
// table, which is not mapped; lld cuts .eh_frame to .eh_fram and writes the debug sections as
// /N. A section of either kind of name is taken by its first bytes: a CIE of .eh_frame (id 0,
// version 1 or 3) or of .debug_frame (id FFFFFFFF, version 1, 3 or 4).
bool MayHoldFrames(const char (&name)[8]) {
    if (std::memcmp(name, ".eh_fram", 8) == 0) return true;
    if (name[0] != '/' || name[1] == 0) return false;
    for (int k = 1; k < 8 && name[k] != 0; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(name[k]))) return false;
    }
    return true;
}

enum class FrameKind { None, EhFrame, DebugFrame };
FrameKind KindOfSection(const uint8_t (&first)[9]) {
    uint32_t id = 0;
    std::memcpy(&id, first + 4, sizeof id);
    const uint8_t version = first[8];
    if (id == 0 && (version == 1 || version == 3)) return FrameKind::EhFrame;
    if (id == 0xFFFFFFFFu && (version == 1 || version == 3 || version == 4)) {
        return FrameKind::DebugFrame;
    }
    return FrameKind::None;
}

struct ImageHeaders {
    uint32_t imageBase = 0;
    std::vector<SectionHeader> sections;
};

bool ReadHeaders(NamingState& session, const ModuleRecord& module, ImageHeaders& headers) {
    uint32_t peOffset = 0;
    uint16_t count = 0, optionalSize = 0;
    if (!GuardedRead(session, module.base + PeHeaderOffsetField, &peOffset, sizeof peOffset) ||
        peOffset > module.size ||
        !GuardedRead(session, module.base + peOffset + SectionCountOffset, &count, sizeof count) ||
        !GuardedRead(session, module.base + peOffset + OptionalHeaderSizeOffset, &optionalSize,
                     sizeof optionalSize) ||
        !GuardedRead(session, module.base + peOffset + ImageBaseOffset, &headers.imageBase,
                     sizeof headers.imageBase) ||
        count == 0 || count > ImageExtent::MaxSections) {
        return false;
    }
    headers.sections.resize(count);
    const uint32_t table = module.base + peOffset + FileHeaderEnd + optionalSize;
    return GuardedRead(session, table, headers.sections.data(),
                       static_cast<uint32_t>(count * sizeof(SectionHeader)));
}

// The module's call-frame information from every section that holds some.
symbols::CallFrameTable LoadTable(NamingState& session, const ModuleRecord& module) {
    ImageHeaders headers;
    symbols::CallFrameTable table;
    if (!ReadHeaders(session, module, headers)) return table;
    for (const SectionHeader& section : headers.sections) {
        const uint32_t size = section.virtualSize;
        const uint32_t address = module.base + section.virtualAddress;
        uint8_t first[9] = {};
        if (!MayHoldFrames(section.name) || size < sizeof first || size > MaxFrameSection ||
            section.virtualAddress >= module.size || size > module.size - section.virtualAddress ||
            !GuardedRead(session, address, first, sizeof first)) {
            continue;
        }
        const FrameKind kind = KindOfSection(first);
        std::vector<uint8_t> bytes(size);
        symbols::ReadError error;
        if (kind != FrameKind::None && GuardedRead(session, address, bytes.data(), size)) {
            table.Load(bytes, address, kind == FrameKind::EhFrame, error,
                       module.base - headers.imageBase);
        }
    }
    return table;
}

}  // namespace

const symbols::CallFrameTable* FrameTableAt(NamingState& session, uint32_t address) {
    const ModuleRecord* module = FindModule(session, address);
    if (module == nullptr) return nullptr;
    auto known = std::find_if(session.frameTables.begin(), session.frameTables.end(),
                              [&](const ModuleFrameTable& t) {
                                  return t.base == module->base && t.size == module->size;
                              });
    if (known == session.frameTables.end()) {
        session.frameTables.push_back({module->base, module->size, LoadTable(session, *module)});
        known = std::prev(session.frameTables.end());
    }
    return known->table.Empty() ? nullptr : &known->table;
}

void DropFrameTable(NamingState& session, uint32_t base) {
    session.frameTables.remove_if([base](const ModuleFrameTable& t) { return t.base == base; });
}

}  // namespace stepwise
