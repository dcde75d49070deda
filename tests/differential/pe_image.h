// A small reader of 32-bit PE files: the executable sections of an image, for the tests that
// sweep real code (Wine's own PE DLLs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stepwise::pe {

struct CodeSection {
    std::string name;            // section name, at most 8 characters
    uint32_t address;            // image base + RVA
    std::vector<uint8_t> bytes;  // min(SizeOfRawData, VirtualSize) bytes from the file
};

// The sections marked as code or executable, in section-table order. Empty when the file cannot
// be read or is not a well-formed 32-bit PE image; a section whose raw data lies outside the file
// is cut to the bytes present.
std::vector<CodeSection> LoadCodeSections(const std::string& path);

// The folder of Wine's 32-bit PE DLLs.
inline constexpr const char* WineDllFolder = "/usr/lib/i386-linux-gnu/wine/i386-windows";

// The *.dll and *.exe files of that folder, sorted by path; empty when the folder is missing.
std::vector<std::string> WineDllPaths();

}  // namespace stepwise::pe

// The test programs use the reader by its plain names as well.
using stepwise::pe::CodeSection;
using stepwise::pe::LoadCodeSections;
using stepwise::pe::WineDllPaths;
