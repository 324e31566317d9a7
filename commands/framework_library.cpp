// SPDX-License-Identifier: MIT
// The framework's library told and found: see framework_library.h.
#include "framework_library.h"

#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "command_runner.h"
#include "handover.h"
#include "text.h"

namespace framework {

namespace {

// The loader's cache in its new format: a header, then its entries.
constexpr std::string_view cacheMagic = "glibc-ld.so.cache1.1";
// The smallest table that can be read, and the step from one entry to the next: fromLoaderCache
// checks both against the bytes it has.
constexpr size_t cacheHeaderSize = 48, cacheEntrySize = 24;

// Whether the file is the framework's library for this machine, and not
// a recorder: then its full path is kept in library.
bool isFrameworkFile(const char *candidate, Path &library)
{
	// The path is resolved first, so both checks and the caller see the file behind any link. On
	// false, library may still hold the path of a rejected candidate.
	return realpath(candidate, library.data()) != nullptr && !isRecorder(library.data()) && whyNot(library.data()) == nullptr;
}

// The first folder of the list whose liborvano.so is the framework's.
bool inFolders(std::string_view list, Path &library)
{
	while (!list.empty()) {
		// Without a colon find gives npos, brought down to the list's length. With "/a:/b" the
		// first turn takes 2 characters and leaves "/b"; the second takes 2, and the lower bound
		// on colon + 1 (3 against 2) leaves the list empty, which ends the loop.
		size_t colon = std::min(list.find(':'), list.size());
		std::string_view folder(list.data(), colon);
		list.remove_prefix(std::min(colon + 1, list.size()));
		// An empty entry, as in "/a::/b", would otherwise make the candidate "/liborvano.so", in
		// the root folder.
		if (folder.empty())
			continue;
		Path candidate{};
		snprintf(candidate.data(), candidate.size(), "%.*s/liborvano.so", static_cast<int>(folder.size()), folder.data());
		if (isFrameworkFile(candidate.data(), library))
			return true;
	}
	return false;
}

} // namespace

const char *whyNot(const char *path)
{
#if defined(__x86_64__)
	constexpr int machine = EM_X86_64;
#elif defined(__aarch64__)
	constexpr int machine = EM_AARCH64;
#elif defined(__arm__)
	constexpr int machine = EM_ARM;
#elif defined(__i386__)
	constexpr int machine = EM_386;
#else
	constexpr int machine = EM_NONE; // not checked
#endif
	// Also the loop's marker below: why is compared with this pointer, not with its text, to tell
	// that no symbol table has been judged yet.
	constexpr const char *notLibrary = "not a shared library for this machine";
	command::MappedFile file(path, sizeof(ElfW(Ehdr)));
	if (file.bytes.empty())
		return notLibrary;
	size_t size = file.bytes.size();
	const auto *bytes = reinterpret_cast<const unsigned char *>(file.bytes.data());
	// Subtracts rather than adds, so that a huge offset or length from the file cannot wrap round:
	// of 100 bytes, offset 90 leaves 10, and a length of 20 is refused.
	auto fits = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
	ElfW(Ehdr) header;
	memcpy(&header, bytes, sizeof header);
	const char *why = notLibrary;
	bool ours = memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
		    header.e_ident[EI_CLASS] == (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32) && header.e_type == ET_DYN &&
		    (machine == EM_NONE || header.e_machine == machine) && header.e_shentsize == sizeof(ElfW(Shdr)) &&
		    fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)));
	for (size_t i = 0; ours && i < header.e_shnum && why == notLibrary; ++i) {
		ElfW(Shdr) table;
		// Copied out, as the file's offsets need not be aligned for the structure.
		memcpy(&table, bytes + header.e_shoff + i * sizeof table, sizeof table);
		// sh_link is the index of the table's string section, so it is checked against the section
		// count before it is used to find that header.
		if (table.sh_type != SHT_DYNSYM || table.sh_link >= header.e_shnum || !fits(table.sh_offset, table.sh_size))
			continue;
		why = "it gives no VELK_Open";
		ElfW(Shdr) names;
		memcpy(&names, bytes + header.e_shoff + table.sh_link * sizeof names, sizeof names);
		if (!fits(names.sh_offset, names.sh_size))
			break;
		std::string_view strings(reinterpret_cast<const char *>(bytes + names.sh_offset), names.sh_size);
		for (size_t offset = 0; offset + sizeof(ElfW(Sym)) <= table.sh_size; offset += sizeof(ElfW(Sym))) {
			ElfW(Sym) symbol;
			memcpy(&symbol, bytes + table.sh_offset + offset, sizeof symbol);
			// A name offset past the strings gives an empty name, and a name with no final null
			// stops at the section's end.
			std::string_view rest = symbol.st_name < strings.size()
							? std::string_view(strings.data() + symbol.st_name, strings.size() - symbol.st_name)
							: std::string_view();
			// An undefined symbol is one the file wants from elsewhere: a library that merely
			// calls VELK_Open does not count.
			if (symbol.st_shndx != SHN_UNDEF &&
			    std::string_view(rest.data(), std::min(rest.find('\0'), rest.size())) == "VELK_Open") {
				why = nullptr;
				break;
			}
		}
	}
	return why;
}

bool isRecorder(const char *path)
{
	struct stat status {};
	// False for a path that cannot be examined too, which is why chooseFramework tests access
	// first.
	return stat(path, &status) == 0 && S_ISREG(status.st_mode) && command::fileHolds(path, handover::recorderMark);
}

// Its entries name their strings by offsets from the start of its new
// format's header, which follows the old one's entries in a cache of both.
bool fromLoaderCache(std::string_view cache, Path &library)
{
	size_t at = cache.find(cacheMagic);
	if (at == std::string_view::npos || cache.size() - at < cacheHeaderSize)
		return false;
	std::string_view table = text::slice(cache, at);
	// A word that would run past the table reads as 0.
	auto word = [&table](size_t offset) {
		uint32_t value = 0;
		if (offset + sizeof value <= table.size())
			memcpy(&value, table.data() + offset, sizeof value);
		return value;
	};
	auto name = [&table](uint32_t offset) {
		std::string_view rest = text::slice(table, offset);
		return text::slice(rest, 0, rest.find('\0'));
	};
	uint32_t entries = word(cacheMagic.size());
	// The count comes from the file, so the bytes present bound it as well: 100 bytes hold two
	// entries (48 + 2 * 24 = 96), whatever the count says.
	for (size_t i = 0; i < entries && cacheHeaderSize + (i + 1) * cacheEntrySize <= table.size(); ++i) {
		size_t entry = cacheHeaderSize + i * cacheEntrySize;
		if (name(word(entry + 4)) != "liborvano.so")
			continue;
		std::string_view path = name(word(entry + 8));
		Path candidate{};
		snprintf(candidate.data(), candidate.size(), "%.*s", static_cast<int>(path.size()), path.data());
		if (isFrameworkFile(candidate.data(), library))
			return true;
	}
	return false;
}

Places loaderPlaces()
{
	const char *searched = getenv("LD_LIBRARY_PATH");
	// searchPath points into the environment itself, so it must be used before that variable is
	// changed: main finds the library before handOn sets the command's variables.
	return {searched != nullptr ? searched : "", "/etc/ld.so.cache",
		"/lib/" ORVANO_LIBRARY_ARCHITECTURE ":/usr/lib/" ORVANO_LIBRARY_ARCHITECTURE ":/lib:/usr/lib"};
}

bool findLibrary(const Places &places, Path &library)
{
	// Mapped only when the search path gave nothing, and only for this call, as library receives
	// its own copy of the path. A cache that cannot be mapped is empty, holds no magic, and leaves
	// the search to the system folders.
	auto fromCache = [&places, &library] {
		command::MappedFile cache(places.cache, cacheHeaderSize);
		return fromLoaderCache(cache.bytes, library);
	};
	return inFolders(places.searchPath, library) || fromCache() || inFolders(places.systemFolders, library);
}

} // namespace framework
