// SPDX-License-Identifier: MIT
#include "scenario_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "library_support.h"

namespace {

// The scenario is read into a buffer of fixed size, or, when longer, read
// where it lies: a regular file is mapped, never copied, and each
// operation keeps a place in it, so that a recording of any length
// replays in the same memory. Pages read are given back to the kernel as
// the replay moves on.
const char *scenarioPath;
constinit std::string_view scenario;
void *mapped;
size_t mappedLength;
size_t released; // bytes at the start of the mapping handed back
char scenarioBuffer[1 << 18];
constexpr uint64_t longestMapped = uint64_t{1} << 30;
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
		complain("%s: cut short under the replay: every call from now on fails", scenarioPath);
	}
	return whole;
}


bool scenarioChanged()
{
	return changed;
}

std::string_view scenarioText()
{
	return scenario;
}

// Hands back to the kernel the pages well behind offset; read again, they
// come back from the file.
void releaseBehind(size_t offset)
{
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
// which alone can be sought; its size is where its end is.
bool mapScenario(int fd, const char *path)
{
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 && errno == ESPIPE)
		return tooLong(path, sizeof scenarioBuffer);
	// A file whose size is not known (one of /proc's) cannot be mapped.
	if (size <= 0) {
		complain("%s: longer than %zu bytes, and of no size that can be mapped", path, sizeof scenarioBuffer);
		return false;
	}
	if (static_cast<uint64_t>(size) > longestMapped)
		return tooLong(path, longestMapped);
	mappedLength = static_cast<size_t>(size);
	mapped = mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fd, 0);
	if (mapped == MAP_FAILED) {
		mapped = nullptr;
		complain("%s: %s", path, strerror(errno));
		return false;
	}
	scenario = {static_cast<const char *>(mapped), mappedLength};
	return true;
}

// The whole text, or false with one line on standard error. A scenario
// that fits the buffer is read into it, a longer one mapped. (No fstat:
// its symbol version alone would cost every run of a tool a thousand
// instructions in the loader.)
} // namespace

bool loadScenario(const char *path)
{
	scenarioPath = path;
	// Opened without blocking: a FIFO nobody writes would hold the tool
	// in VELK_Open. A pipe or FIFO that has no writer, and holds nothing,
	// is refused at once; one with a writer is then read as it comes.
	int fd = keepAboveStandard(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
	if (fd < 0) {
		complain("%s: %s", path, strerror(errno));
		return false;
	}
	size_t length = 0;
	if (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
		ssize_t got = read(fd, scenarioBuffer, sizeof scenarioBuffer);
		if (got == 0 || (got < 0 && errno != EAGAIN)) {
			if (got == 0)
				complain("%s: a pipe or FIFO with no writer: nothing to replay", path);
			else
				complain("%s: %s", path, strerror(errno));
			close(fd);
			return false;
		}
		length = got > 0 ? static_cast<size_t>(got) : 0;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	bool loaded = true;
	while (length < sizeof scenarioBuffer) {
		ssize_t got = read(fd, scenarioBuffer + length, sizeof scenarioBuffer - length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0) {
			if (got < 0)
				complain("%s: %s", path, strerror(errno));
			loaded = got == 0;
			break;
		}
		length += static_cast<size_t>(got);
	}
	// A full buffer may be the whole scenario: one more byte tells.
	char beyond = 0;
	ssize_t more = 0;
	if (loaded && length == sizeof scenarioBuffer)
		while ((more = read(fd, &beyond, 1)) < 0 && errno == EINTR) {
		}
	if (loaded && (length < sizeof scenarioBuffer || more == 0))
		scenario = {scenarioBuffer, length};
	else if (loaded)
		loaded = mapScenario(fd, path);
	close(fd);
	return loaded;
}

void dropScenario()
{
	changed = false;
	if (mapped != nullptr)
		munmap(mapped, mappedLength);
	mapped = nullptr;
	scenario = {};
}
