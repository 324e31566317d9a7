// SPDX-License-Identifier: MIT
// The ledger of a recording: a page of memory orvano-record makes (a
// sealed memfd) and hands its command by inheritance, with the recording
// itself, their descriptors named in the environment. No run looks up a
// name to reach them, so namespaces, chroots, an empty /proc and reused
// process IDs do not matter; nothing outside the command holds them.
//
// Each run that loads the recorder takes the ledger's lock (a POSIX record
// lock, held by the process, let go when it ends however it ends, and when
// it closes any descriptor of the ledger: holder tells it then), counts
// itself in, marks each write it is in the middle of, and writes there
// what went wrong. orvano-record judges the recording from the ledger once
// the command has ended, never from a message that may not come.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>

namespace ledger {

constexpr size_t secretSize = 16;
// The bit of state orvano-record sets once the command has ended: no run
// counts itself in after it. The rest of state counts the runs.
constexpr uint32_t ending = uint32_t{1} << 31;
// Room for a complaint of two paths of the longest and the reason, and
// the name of a recording made within the command; less under a
// file-size limit, which holds for a memfd too.
constexpr uint32_t widestText = 2 * 4096 + 512;

// What went wrong in a run, the first of it: later complaints are counted.
struct Complaint {
	std::atomic<uint32_t> claimed; // 1 once a run writes here
	std::atomic<uint32_t> ready;   // 1 once its text is whole
	uint32_t run;                  // the run's number, 0 for one kept out before it counted itself in
	int32_t process;               // its process ID, as it sees itself
	char tool[32];
};

// Only fixed-width members, the same layout for every build of one
// architecture; a hand-made ledger (the tests) is a file that holds these
// first. The two texts follow it, textSize bytes each: the first
// complaint's, and the name of the first recording made within the
// command (orvano-record inside orvano-record), which takes the runs below it.
struct Ledger {
	unsigned char secret[secretSize]; // also in the environment: the descriptor named holds this ledger
	uint64_t device;                  // the recording's identity, as fstat gives it
	uint64_t inode;
	std::atomic<uint32_t> state;      // ending, and the runs counted in
	std::atomic<uint32_t> writing;    // the run in the middle of a write, or 0
	std::atomic<uint32_t> complaints; // how many there were
	std::atomic<uint32_t> elsewhere;  // recordings made within the command
	std::atomic<uint32_t> elsewhereReady;
	uint32_t textSize;
	Complaint first;
	// The run that holds the recording, set at its open and cleared at its
	// close: a run whose lock went while it lived (a record lock goes when
	// its process closes any descriptor of the ledger) finds another's
	// number there, or orvano-record's 0, and writes no more.
	std::atomic<uint32_t> holder;
	// The first run found ended in the middle of a write by the run after
	// it, which cut the half line away before it wrote: writing is one
	// slot, which each run's writes set and clear.
	std::atomic<uint32_t> cut;
	// The runs kept out because the command had ended (processes left in
	// the background), as many as came before orvano-record tells.
	std::atomic<uint32_t> late;

	char *complaintText() { return reinterpret_cast<char *>(this + 1); }
	char *elsewhereName() { return complaintText() + textSize; }
	static size_t sizeFor(uint32_t textSize) { return sizeof(Ledger) + 2 * size_t{textSize}; }
};

// A count of the ledger is a word that every process changes in place,
// never behind a lock of one process's own. (ARMv5 has no such
// instructions: there the compiler calls libgcc's helpers, which the
// kernel makes atomic for every process.)
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && ATOMIC_INT_LOCK_FREE >= 1,
	      "the ledger's counts are shared between processes");

// The whole ledger locked (F_WRLCK) or let go (F_UNLCK): a lock of the
// process, which the kernel lets go when the process ends however it
// ends, whatever PID namespace it is in. 0, or -1 with errno.
int lock(int fd, short type);

// A descriptor as the environment names it: a number, or -1.
int descriptor(const char *text);

// The ledger at the descriptor named, mapped, when it holds the secret
// given in hex; null otherwise (not open, not a file, too short, another's).
Ledger *attach(int fd, const char *secretHex);

// Whether the descriptor is the recording the ledger was made for.
bool isRecording(int fd, const Ledger &held);

// Where the recording's last whole line ends, for a file of size bytes: a
// run ended in the middle of a write leaves half a line after it. size when
// it ends at a newline, or cannot be read.
off_t lastWholeLine(int fd, off_t size);

// Keeps the complaint in the ledger, the first one whole; false when
// the recording has ended and orvano-record may have judged it already:
// then the run says it itself.
bool keepComplaint(Ledger &held, uint32_t run, const char *tool, const char *text, size_t length);

} // namespace ledger
