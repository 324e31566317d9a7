// SPDX-License-Identifier: MIT
// How orvano-record tells the framework's library from other files and
// finds it as the loader would: the simulator as built is one, and copies
// of it bent one byte at a time are not; a loader's cache made here lists
// libraries under other names, of another machine and recorders before
// the one it should give; and the places are searched in the loader's
// order.
#include <gtest/gtest.h>

#include <ctype.h>
#include <elf.h>
#include <link.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "command_runner.h"
#include "framework_library.h"
#include "handover.h"

const char command::programName[] = "framework_library_tests";

namespace {

constexpr std::string_view notLibrary = "not a shared library for this machine";
constexpr std::string_view noOpen = "it gives no VELK_Open";

std::string readWhole(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const std::string &path, std::string_view bytes)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The simulator as built: every fixture is made from it.
std::string simulatorBytes()
{
	return readWhole(ORVANO_TEST_SIMULATOR);
}

template <typename Field> Field fieldAt(const std::string &bytes, size_t offset)
{
	Field field;
	memcpy(&field, bytes.data() + offset, sizeof field);
	return field;
}

template <typename Field> void putAt(std::string &bytes, size_t offset, const Field &field)
{
	memcpy(bytes.data() + offset, &field, sizeof field);
}

void toOtherMachine(std::string &bytes)
{
	putAt(bytes, offsetof(ElfW(Ehdr), e_machine), static_cast<ElfW(Half)>(fieldAt<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_machine)) + 1));
}

// Where VELK_Open stands in a library's dynamic symbols: its entry, and
// its name among the names.
struct SymbolPlace {
	size_t tableEntry = 0; // the section header of .dynsym
	size_t symbol = 0;
	size_t name = 0;
};
SymbolPlace openSymbol(const std::string &bytes)
{
	auto header = fieldAt<ElfW(Ehdr)>(bytes, 0);
	for (size_t i = 0; i < header.e_shnum; ++i) {
		size_t entry = header.e_shoff + i * sizeof(ElfW(Shdr));
		auto table = fieldAt<ElfW(Shdr)>(bytes, entry);
		if (table.sh_type != SHT_DYNSYM)
			continue;
		auto names = fieldAt<ElfW(Shdr)>(bytes, header.e_shoff + table.sh_link * sizeof(ElfW(Shdr)));
		for (size_t at = table.sh_offset; at < table.sh_offset + table.sh_size; at += sizeof(ElfW(Sym))) {
			size_t name = names.sh_offset + fieldAt<ElfW(Sym)>(bytes, at).st_name;
			if (strcmp(bytes.c_str() + name, "VELK_Open") == 0)
				return {entry, at, name};
		}
	}
	ADD_FAILURE() << "the simulator gives no VELK_Open";
	return {};
}

// A folder of its own for each test, gone after it.
class Files : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_GE(simulatorBytes().size(), sizeof(ElfW(Ehdr))) << ORVANO_TEST_SIMULATOR << ": no simulator to make the fixtures from";
		std::string pattern = ::testing::TempDir() + "framework_library_XXXXXX";
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		folder = std::filesystem::canonical(pattern).string();
	}
	void TearDown() override
	{
		std::error_code ignored; // a folder never made
		std::filesystem::remove_all(folder, ignored);
	}

	// The file written at name in the folder: its full path.
	std::string put(const std::string &name, std::string_view bytes) const
	{
		std::string path = folder + "/" + name;
		writeWhole(path, bytes);
		return path;
	}

	// A copy of the simulator; another of another machine; one that holds
	// the recorder's mark, as a recorder does. Each a liborvano.so in a
	// folder of its own.
	std::string framework(const std::string &in) const { return put(in + "/liborvano.so", simulatorBytes()); }
	std::string otherMachine(const std::string &in) const
	{
		std::string bytes = simulatorBytes();
		toOtherMachine(bytes);
		return put(in + "/liborvano.so", bytes);
	}
	std::string recorder(const std::string &in) const
	{
		return put(in + "/liborvano.so", simulatorBytes() + std::string(handover::recorderMark));
	}

	std::string folder;
};

// The simulator, bent: what it is then, or null for a framework's library.
struct Bent {
	const char *name;
	void (*bend)(std::string &bytes);
	std::string_view why;
};

const Bent bents[] = {
	{"as built", [](std::string &) {}, {}},
	{"VELK_Open taken from another library, not given",
	 [](std::string &bytes) { putAt(bytes, openSymbol(bytes).symbol + offsetof(ElfW(Sym), st_shndx), ElfW(Section){SHN_UNDEF}); }, noOpen},
	{"a longer name that begins with VELK_Open", [](std::string &bytes) { bytes[openSymbol(bytes).name + strlen("VELK_Open")] = 'X'; },
	 noOpen},
	{"VELK_Open's name cut short", [](std::string &bytes) { bytes[openSymbol(bytes).name + strlen("VELK_Ope")] = '\0'; }, noOpen},
	{"its dynamic symbols not a symbol table",
	 [](std::string &bytes) { putAt(bytes, openSymbol(bytes).tableEntry + offsetof(ElfW(Shdr), sh_type), ElfW(Word){SHT_PROGBITS}); },
	 notLibrary},
	{"another machine's", toOtherMachine, notLibrary},
	{"of the other word size", [](std::string &bytes) { bytes[EI_CLASS] = sizeof(void *) == 8 ? ELFCLASS32 : ELFCLASS64; }, notLibrary},
	{"a program, not a library", [](std::string &bytes) { putAt(bytes, offsetof(ElfW(Ehdr), e_type), ElfW(Half){ET_EXEC}); }, notLibrary},
	{"cut within its section headers", [](std::string &bytes) { bytes.resize(fieldAt<ElfW(Ehdr)>(bytes, 0).e_shoff + 1); }, notLibrary},
	{"its symbols' names past its end",
	 [](std::string &bytes) {
		 auto header = fieldAt<ElfW(Ehdr)>(bytes, 0);
		 auto table = fieldAt<ElfW(Shdr)>(bytes, openSymbol(bytes).tableEntry);
		 putAt(bytes, header.e_shoff + table.sh_link * sizeof(ElfW(Shdr)) + offsetof(ElfW(Shdr), sh_offset), ElfW(Off){bytes.size()});
	 },
	 noOpen},
	// The link one past the last section header, where the bytes that
	// follow the headers are the names' header: read, they would find
	// VELK_Open.
	{"its symbols' names linked past its section headers",
	 [](std::string &bytes) {
		 auto header = fieldAt<ElfW(Ehdr)>(bytes, 0);
		 size_t entry = openSymbol(bytes).tableEntry;
		 auto table = fieldAt<ElfW(Shdr)>(bytes, entry);
		 auto names = fieldAt<ElfW(Shdr)>(bytes, header.e_shoff + table.sh_link * sizeof(ElfW(Shdr)));
		 bytes.resize(header.e_shoff + header.e_shnum * sizeof(ElfW(Shdr)));
		 bytes.append(reinterpret_cast<const char *>(&names), sizeof names);
		 putAt(bytes, entry + offsetof(ElfW(Shdr), sh_link), ElfW(Word){header.e_shnum});
	 },
	 notLibrary},
	{"not ELF", [](std::string &bytes) { bytes = std::string(4096, 'x'); }, notLibrary},
	{"empty", [](std::string &bytes) { bytes.clear(); }, notLibrary},
};

void PrintTo(const Bent &bent, std::ostream *out)
{
	*out << bent.name;
}

class BentLibrary : public Files, public ::testing::WithParamInterface<Bent> {};

TEST_P(BentLibrary, IsToldFromTheFramework)
{
	std::string bytes = simulatorBytes();
	GetParam().bend(bytes);
	const char *why = framework::whyNot(put("liborvano.so", bytes).c_str());
	EXPECT_EQ(why == nullptr ? std::string_view() : std::string_view(why), GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Framework, BentLibrary, ::testing::ValuesIn(bents), [](const auto &tried) {
	std::string name;
	for (const char *c = tried.param.name; *c != '\0'; ++c)
		name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	return name;
});

TEST_F(Files, NoFileNorAnythingButARegularFileIsALibraryOrARecorder)
{
	std::string fifo = folder + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	for (const std::string &path : {folder + "/missing", folder, fifo}) {
		EXPECT_EQ(std::string_view(framework::whyNot(path.c_str())), notLibrary) << path;
		EXPECT_FALSE(framework::isRecorder(path.c_str())) << path;
	}
	EXPECT_TRUE(framework::isRecorder(recorder("r").c_str()));
	EXPECT_FALSE(framework::isRecorder(framework("f").c_str()));
}

// A loader's cache in the new format, after the old one's (before): the
// libraries it lists, each a name and a path, its strings' offsets counted
// from the new format's header.
struct Listed {
	std::string name, path;
};
std::string loaderCache(const std::vector<Listed> &listed, const std::string &before = "")
{
	constexpr size_t headerSize = 48, entrySize = 24;
	std::string header = "glibc-ld.so.cache1.1";
	std::string entries, strings;
	size_t stringsAt = headerSize + listed.size() * entrySize;
	auto string = [&](const std::string &text) {
		auto at = static_cast<uint32_t>(stringsAt + strings.size());
		strings += text + '\0';
		return at;
	};
	for (const Listed &library : listed) {
		uint32_t entry[6] = {0x0303, string(library.name), string(library.path), 0, 0,
				     0}; // flags of no matter: the file tells its machine
		entries.append(reinterpret_cast<const char *>(entry), sizeof entry);
	}
	uint32_t counts[7] = {static_cast<uint32_t>(listed.size()), static_cast<uint32_t>(strings.size()), 0, 0, 0, 0, 0};
	header.append(reinterpret_cast<const char *>(counts), sizeof counts);
	return before + header + entries + strings;
}

std::string fromCache(const std::string &cache)
{
	framework::Path library{};
	return framework::fromLoaderCache(cache, library) ? library.data() : "";
}

TEST_F(Files, TheCacheGivesItsFirstFrameworkListedAsLiborvano)
{
	std::string other = framework("other"), wanted = framework("wanted"), later = framework("later");
	EXPECT_EQ(fromCache(loaderCache({{"libother.so", other}, {"liborvano.so.1", other}, {"liborvano.so", wanted}, {"liborvano.so", later}})),
		  wanted);
	EXPECT_EQ(fromCache(loaderCache({{"liborvano.so", otherMachine("elsewhere")},
					 {"liborvano.so", recorder("recorder")},
					 {"liborvano.so", folder + "/missing/liborvano.so"},
					 {"liborvano.so", wanted}})),
		  wanted);
	// In a cache of both formats, the old one's entries come first.
	std::string oldFormat = std::string("ld.so-1.7.0") + '\0' + std::string(4, '\0') + std::string(12 * 3, '\x01');
	EXPECT_EQ(fromCache(loaderCache({{"liborvano.so", wanted}}, oldFormat)), wanted);
}

TEST_F(Files, ACacheIsReadWithinItsBytes)
{
	std::string wanted = framework("f");
	std::string whole = loaderCache({{"liborvano.so", wanted}});
	std::string pastEnd = whole;
	putAt(pastEnd, 48 + 8, uint32_t{0xFFFFFFF0}); // its path past the end
	std::string oldAlone = std::string("ld.so-1.7.0") + std::string(64, '\0');
	for (const std::string &cache : {std::string(), whole.substr(0, 47), whole.substr(0, 48 + 23), pastEnd, oldAlone})
		EXPECT_EQ(fromCache(cache), "") << cache.size() << " bytes";
	// More entries counted than it holds: those it holds are read.
	std::string tooMany = whole;
	putAt(tooMany, 20, uint32_t{1000});
	EXPECT_EQ(fromCache(tooMany), wanted);
}

// The loader's places, made in the folder: each in turn holds a framework,
// and the search gives the first that does.
TEST_F(Files, TheSearchGoesAsTheLoaderDoes)
{
	std::string onPath = framework("onPath"), second = framework("second"), cached = framework("cached"), system = framework("system");
	otherMachine("elsewhere");
	recorder("recorder");
	std::filesystem::create_directories(folder + "/empty");
	std::string cache = put("ld.so.cache", loaderCache({{"liborvano.so", cached}}));
	std::string noneCached = put("none.cache", loaderCache({{"liborvano.so", folder + "/recorder/liborvano.so"}}));
	std::string f = folder + "/";
	std::string searchPath = ":" + f + "missing:" + f + "elsewhere::" + f + "recorder:" + f + "onPath:" + f + "second";
	std::string systemFolders = f + "empty:" + f + "system";
	struct {
		std::string searchPath, cache;
		std::string expected;
	} const cases[] = {
		{searchPath, cache, onPath},       {f + "second:" + f + "onPath", cache, second},
		{f + "recorder", cache, cached},   {"", noneCached, system},
		{"", f + "missing.cache", system},
	};
	for (const auto &row : cases) {
		framework::Path library{};
		bool found = framework::findLibrary({row.searchPath, row.cache.c_str(), systemFolders}, library);
		EXPECT_TRUE(found) << row.searchPath;
		EXPECT_EQ(std::string(library.data()), row.expected) << row.searchPath << " " << row.cache;
	}
	framework::Path library{};
	EXPECT_FALSE(framework::findLibrary({f + "recorder:" + f + "elsewhere", noneCached.c_str(), f + "empty"}, library));
}

} // namespace
