// The call-frame information of the loaded modules, read from the .eh_frame section that each
// module has mapped (an allocated section: it is in memory, also after --strip-debug).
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

// GNU ld writes the name .eh_frame as /N, an offset into the COFF string table, which is not
// mapped; lld cuts it to 8 characters. A name of the first kind is taken where the section's
// bytes load as .eh_frame.
enum class NameKind { EhFrame, Long, Other };
NameKind KindOfName(const char (&name)[8]) {
    if (std::memcmp(name, ".eh_fram", 8) == 0) return NameKind::EhFrame;
    if (name[0] != '/' || name[1] == 0) return NameKind::Other;
    for (int k = 1; k < 8 && name[k] != 0; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(name[k]))) return NameKind::Other;
    }
    return NameKind::Long;
}

bool ReadSectionTable(NamingState& session, const ModuleRecord& module,
                      std::vector<SectionHeader>& sections) {
    uint32_t peOffset = 0;
    uint16_t count = 0, optionalSize = 0;
    if (!GuardedRead(session, module.base + PeHeaderOffsetField, &peOffset, sizeof peOffset) ||
        peOffset > module.size ||
        !GuardedRead(session, module.base + peOffset + SectionCountOffset, &count, sizeof count) ||
        !GuardedRead(session, module.base + peOffset + OptionalHeaderSizeOffset, &optionalSize,
                     sizeof optionalSize) ||
        count == 0 || count > ImageExtent::MaxSections) {
        return false;
    }
    sections.resize(count);
    const uint32_t table = module.base + peOffset + FileHeaderEnd + optionalSize;
    return GuardedRead(session, table, sections.data(),
                       static_cast<uint32_t>(count * sizeof(SectionHeader)));
}

// The module's call-frame information from the first section that loads as .eh_frame, a
// section named so before one with a long name.
symbols::CallFrameTable LoadTable(NamingState& session, const ModuleRecord& module) {
    std::vector<SectionHeader> sections;
    symbols::CallFrameTable table;
    if (!ReadSectionTable(session, module, sections)) return table;
    std::stable_partition(sections.begin(), sections.end(), [](const SectionHeader& s) {
        return KindOfName(s.name) == NameKind::EhFrame;
    });
    for (const SectionHeader& section : sections) {
        const uint32_t size = section.virtualSize;
        if (KindOfName(section.name) == NameKind::Other || size < 8 || size > MaxFrameSection ||
            section.virtualAddress >= module.size || size > module.size - section.virtualAddress) {
            continue;
        }
        std::vector<uint8_t> bytes(size);
        const uint32_t address = module.base + section.virtualAddress;
        symbols::ReadError error;
        if (GuardedRead(session, address, bytes.data(), size) &&
            table.Load(bytes, address, true, error) && !table.Empty()) {
            return table;
        }
        table = symbols::CallFrameTable{};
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
