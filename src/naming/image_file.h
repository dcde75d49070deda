// What the symbol loading reads of a module's file before it reads more: the headers of the PE
// image, whether it carries symbols of its own, and the PDB its debug directory names; and the
// signature of a PDB file. Not part of the subsystem's interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace stepwise {

// Reads size bytes at an offset of a file; false when fewer can be read.
using ReadFileBytes = std::function<bool(uint64_t offset, void* bytes, uint32_t size)>;

// A PDB's signature: the GUID and age of the executable's CodeView record, or of the PDB.
struct PdbSignature {
    uint8_t guid[16] = {};
    uint32_t age = 0;
    bool operator==(const PdbSignature&) const = default;
};

struct ImageFacts {
    uint32_t imageSize = 0;
    bool exports = false;    // an export directory
    bool ownSymbols = false;  // a COFF symbol table or .debug sections: the readers' part
    bool namesPdb = false;   // a CodeView record naming a PDB
    PdbSignature pdb;
    std::string pdbName;     // as the record gives it
};

// False when the file is no PE32 image.
bool ReadImageFacts(const ReadFileBytes& read, ImageFacts& facts);
// The signature in the PDB's own header (its information stream); false when the file is no
// PDB that can be read.
bool ReadPdbSignature(const ReadFileBytes& read, uint64_t fileSize, PdbSignature& signature);

}  // namespace stepwise
