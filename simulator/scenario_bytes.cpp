// SPDX-License-Identifier: MIT
#include "scenario_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "library_support.h"
#include "recording.h"

constinit HeldScenario heldScenario{};

namespace {

// The scenario is read into a buffer of fixed size, or, when longer, read
// where it lies: a regular file is mapped, never copied, and each
// operation keeps a place in it, so that a recording of any length
// replays in the same memory. Pages read are given back to the kernel as
// the replay moves on.
void *mapped;
size_t mappedLength;
size_t skew;     // bytes of the mapping before the scenario, to a page's start
size_t released; // bytes at the start of the mapping handed back
char scenarioBuffer[1 << 18];
constexpr uint64_t longestMapped = recording::longest;
constexpr size_t releaseStep = size_t{1} << 20;

// A mapped file cut short under the replay (cp or scp over it) turns a
// read of its lost pages into SIGBUS: such reads are guarded, and the
// replay then ends, saying so, every call answered as a failing framework.
sigjmp_buf lostPages;
volatile sig_atomic_t guarding;
bool changed; // the mapped file changed under the replay

void onLostPage(int signal)
{
	if (guarding)
		siglongjmp(lostPages, 1);
	::signal(signal, SIG_DFL);
	raise(signal);
}

} // namespace

bool guardedRead(void (*read)(void *), void *context)
{
	if (mapped == nullptr) {
		read(context);
		return true;
	}
	struct sigaction mine {}, previous {};
	mine.sa_handler = onLostPage;
	sigemptyset(&mine.sa_mask);
	sigaction(SIGBUS, &mine, &previous);
	bool whole = true;
	// Leaving the reader by siglongjmp is safe: it takes no lock, allocates
	// nothing, and what it leaves half read is never read again, since the
	// replay then answers every call as a failing framework.
	if (sigsetjmp(lostPages, 1) == 0) {
		guarding = 1;
		read(context);
	} else {
		whole = false;
	}
	guarding = 0;
	sigaction(SIGBUS, &previous, nullptr);
	if (!whole && !changed) {
		changed = true;
		complain("%s: cut short under the replay: every call from now on fails", heldScenario.name);
	}
	return whole;
}


bool scenarioChanged()
{
	return changed;
}

// Hands back to the kernel the pages well behind offset; read again, they
// come back from the file.
void releaseBehind(size_t offset)
{
	offset += skew;
	if (mapped == nullptr || offset < released + releaseStep)
		return;
	size_t upTo = offset - offset % releaseStep;
	madvise(static_cast<char *>(mapped) + released, upTo - released, MADV_DONTNEED);
	released = upTo;
}

void releaseFromTheStart()
{
	released = 0;
}

namespace {

bool tooLong(const char *path, uint64_t holds)
{
	complain("%s: longer than %llu bytes, more than the simulator holds", path, static_cast<unsigned long long>(holds));
	return false;
}

// A scenario longer than the buffer: mapped, if it is a regular file,
// which alone can be sought; its size is where its end is. A part of a
// file is mapped from the page it starts in.
bool mapScenario(int fd, uint64_t offset, uint64_t length)
{
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 && errno == ESPIPE)
		return tooLong(heldScenario.name, sizeof scenarioBuffer);
	// A file whose size is not known (one of /proc's) cannot be mapped.
	if (size <= 0) {
		complain("%s: longer than %zu bytes, and of no size that can be mapped", heldScenario.name, sizeof scenarioBuffer);
		return false;
	}
	length = std::min(length, static_cast<uint64_t>(size) - std::min(offset, static_cast<uint64_t>(size)));
	if (length > longestMapped)
		return tooLong(heldScenario.name, longestMapped);
	long page = sysconf(_SC_PAGESIZE);
	skew = static_cast<size_t>(offset % static_cast<uint64_t>(page > 0 ? page : 4096));
	mappedLength = skew + static_cast<size_t>(length);
	mapped = mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset - skew));
	if (mapped == MAP_FAILED) {
		mapped = nullptr;
		complain("%s: %s", heldScenario.name, strerror(errno));
		return false;
	}
	heldScenario.text = {static_cast<const char *>(mapped) + skew, static_cast<size_t>(length)};
	return true;
}

// A part of a file, read into the buffer if it fits, else mapped.
bool loadPart(int fd, uint64_t offset, uint64_t length)
{
	if (length > sizeof scenarioBuffer)
		return mapScenario(fd, offset, length);
	size_t got = 0;
	while (got < length) {
		ssize_t read = pread(fd, scenarioBuffer + got, static_cast<size_t>(length) - got, static_cast<off_t>(offset + got));
		if (read < 0 && errno == EINTR)
			continue;
		if (read <= 0) {
			complain("%s: %s", heldScenario.name, read < 0 ? strerror(errno) : "shorter than its runs say");
			return false;
		}
		got += static_cast<size_t>(read);
	}
	heldScenario.text = {scenarioBuffer, got};
	return true;
}

} // namespace

// The whole text, or false with one line on standard error. A scenario
// that fits the buffer is read into it, a longer one mapped. (No fstat:
// its symbol version alone would cost every run of a tool a thousand
// instructions in the loader.)
bool loadScenario(const char *path, const char *name, uint64_t offset, uint64_t length)
{
	heldScenario.name = name;
	// Opened without blocking: a FIFO nobody writes would hold the tool
	// in VELK_Open. A pipe or FIFO that has no writer, and holds nothing,
	// is refused at once; one with a writer is then read as it comes.
	int fd = keepAboveStandard(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
	if (fd < 0) {
		complain("%s: %s", heldScenario.name, strerror(errno));
		return false;
	}
	if (length != wholeFile) {
		bool loaded = loadPart(fd, offset, length);
		close(fd);
		return loaded;
	}
	size_t got = 0;
	if (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
		ssize_t first = read(fd, scenarioBuffer, sizeof scenarioBuffer);
		if (first == 0 || (first < 0 && errno != EAGAIN)) {
			if (first == 0)
				complain("%s: a pipe or FIFO with no writer: nothing to replay", heldScenario.name);
			else
				complain("%s: %s", heldScenario.name, strerror(errno));
			close(fd);
			return false;
		}
		got = first > 0 ? static_cast<size_t>(first) : 0;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	bool loaded = true;
	while (got < sizeof scenarioBuffer) {
		ssize_t more = read(fd, scenarioBuffer + got, sizeof scenarioBuffer - got);
		if (more < 0 && errno == EINTR)
			continue;
		if (more <= 0) {
			if (more < 0)
				complain("%s: %s", heldScenario.name, strerror(errno));
			loaded = more == 0;
			break;
		}
		got += static_cast<size_t>(more);
	}
	// A full buffer may be the whole scenario: one more byte tells.
	char beyond = 0;
	ssize_t more = 0;
	if (loaded && got == sizeof scenarioBuffer)
		while ((more = read(fd, &beyond, 1)) < 0 && errno == EINTR) {
		}
	if (loaded && (got < sizeof scenarioBuffer || more == 0))
		heldScenario.text = {scenarioBuffer, got};
	else if (loaded)
		loaded = mapScenario(fd, 0, wholeFile);
	close(fd);
	return loaded;
}

bool loadHandedOver(int fd, const char *name, uint64_t offset, uint64_t length)
{
	heldScenario.name = name;
	return loadPart(fd, offset, length);
}

void dropScenario()
{
	changed = false;
	if (mapped != nullptr)
		munmap(mapped, mappedLength);
	mapped = nullptr;
	skew = 0;
	heldScenario.text = {};
}
