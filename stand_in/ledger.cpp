// SPDX-License-Identifier: MIT
// The ledger of a recording: see ledger.h.
#include "ledger.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledger {

int lock(int fd, short type)
{
	// The zeroed start and length, from SEEK_SET, cover the file to its end, and F_SETLK fails at
	// once rather than wait.
	struct flock whole {};
	whole.l_type = type;
	whole.l_whence = SEEK_SET;
	return fcntl(fd, F_SETLK, &whole);
}

int descriptor(const char *text)
{
	// strtol would also take leading blanks and a sign, so the first character must be a digit.
	if (text == nullptr || *text < '0' || *text > '9')
		return -1;
	char *end = nullptr;
	long number = strtol(text, &end, 10);
	// Trailing text, as in "7x", gives -1, and the bound also turns away the LONG_MAX of an
	// overflow before the cast.
	return *end == '\0' && number <= 1 << 20 ? static_cast<int>(number) : -1;
}

Ledger *attach(int fd, const char *secretHex)
{
	struct stat status {};
	if (fd < 0 || secretHex == nullptr || strlen(secretHex) != 2 * secretSize || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
	    static_cast<uint64_t>(status.st_size) < sizeof(Ledger))
		return nullptr;
	auto size = static_cast<size_t>(status.st_size);
	void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (mapped == MAP_FAILED)
		return nullptr;
	auto *ledger = static_cast<Ledger *>(mapped);
	// The size the ledger claims is bounded, then held against the mapping, since complaintText
	// and elsewhereName reach past the struct by it.
	bool same = ledger->textSize <= widestText && Ledger::sizeFor(ledger->textSize) <= size;
	for (size_t i = 0; same && i < secretSize; ++i) {
		char pair[3] = {secretHex[2 * i], secretHex[2 * i + 1], '\0'};
		same = strtoul(pair, nullptr, 16) == ledger->secret[i];
	}
	if (!same) {
		munmap(mapped, size);
		return nullptr;
	}
	return ledger;
}

bool isRecording(int fd, const Ledger &held)
{
	struct stat status {};
	return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == held.device && status.st_ino == held.inode;
}

off_t lastWholeLine(int fd, off_t size)
{
	static char block[4096];
	for (off_t at = size; at > 0;) {
		off_t from = at > static_cast<off_t>(sizeof block) ? at - static_cast<off_t>(sizeof block) : 0;
		if (pread(fd, block, static_cast<size_t>(at - from), from) != at - from)
			return size;
		if (at == size && block[at - from - 1] == '\n')
			return size;
		// For a size of 10000 the first block starts at 5904; a newline at index 100 in it gives
		// 6005, just past that newline.
		if (const void *newline = memrchr(block, '\n', static_cast<size_t>(at - from)); newline != nullptr)
			return from + (static_cast<const char *>(newline) - block) + 1;
		at = from;
	}
	return 0;
}

bool keepComplaint(Ledger &held, uint32_t run, const char *tool, const char *text, size_t length)
{
	held.complaints.fetch_add(1);
	uint32_t none = 0;
	// Only one caller, across processes, turns claimed from 0 to 1, so the fields below have a
	// single writer.
	if (held.first.claimed.compare_exchange_strong(none, 1)) {
		held.first.run = run;
		held.first.process = static_cast<int32_t>(getpid());
		snprintf(held.first.tool, sizeof held.first.tool, "%s", tool);
		if (held.textSize > 0) {
			length = length < held.textSize - 1 ? length : held.textSize - 1;
			memcpy(held.complaintText(), text, length);
			held.complaintText()[length] = '\0';
		}
		// Stored last: whoever loads 1 here also sees the plain writes above it.
		held.first.ready.store(1);
	}
	return (held.state.load() & ending) == 0;
}

} // namespace ledger
