// SPDX-License-Identifier: MIT
// The simulator called as a tool calls it, with what the four tools never
// pass: a small buffer full of other bytes between guard bytes, polls in
// quick succession, scenarios whose lines are indented or mismatch, a
// mapped scenario cut short. What it writes stays within the capacity, a
// NUL follows a screen that has room, and no answer is made up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "handover.h"
#include "orvano.h"
#include "recording.h"
#include "recording_reader.h"

namespace {

constexpr unsigned char dirt = 0xA5;

constexpr std::string_view twoRuns = "#orvano-recording version=1 machine=m time=t library=\"l\" command=\"c\"\n"
				     "open -> 0\npellor -> 0 rssi=-1\nclose -> 0\n"
				     "open -> 0\npellor -> 0 rssi=-2\nclose -> 0\n"
				     "#orvano-recording end status=0\n";

int openDescriptors()
{
	DIR *folder = opendir("/proc/self/fd");
	int count = 0;
	while (readdir(folder) != nullptr)
		++count;
	closedir(folder);
	return count;
}

// A buffer of capacity bytes with guard bytes on both sides, all dirty.
template <size_t capacity> struct Guarded {
	std::array<unsigned char, capacity + 32> bytes;
	Guarded() { bytes.fill(dirt); }
	unsigned char *data() { return bytes.data() + 16; }
	bool guardsIntact() const
	{
		for (size_t i = 0; i < 16; ++i)
			if (bytes[i] != dirt || bytes[bytes.size() - 1 - i] != dirt)
				return false;
		return true;
	}
};

class Simulator : public testing::Test {
protected:
	void SetUp() override
	{
		unsetenv("ORVANO_SIM_SCENARIO");
		unsetenv("ORVANO_SIM_TRACE");
		unsetenv("ORVANO_SIM_RUNS");
		unsetenv("ORVANO_SIM_COPY");
	}
	void TearDown() override
	{
		VELK_Close();
		if (!scenario.empty())
			unlink(scenario.c_str());
	}
	// Opens with a scenario of this text.
	VELK_RESULT openWith(std::string_view text)
	{
		char name[] = "/tmp/orvano-simulator-test-XXXXXX";
		int fd = mkstemp(name);
		EXPECT_GE(fd, 0);
		EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		close(fd);
		scenario = name;
		setenv("ORVANO_SIM_SCENARIO", name, 1);
		return VELK_Open();
	}
	std::string scenario;
};

TEST_F(Simulator, TheDefaultDeviceWritesWithinTheCapacity)
{
	ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
	Guarded<5> event;
	uint32_t length = 5;
	EXPECT_EQ(VELK_GetPerformanceEvent(event.data(), &length), VELK_RESULT_SUCCESS);
	EXPECT_EQ(length, 97U); // the whole event's length, as a faulty framework may say
	EXPECT_TRUE(event.guardsIntact());

	Guarded<10> small;
	int32_t size = 10;
	EXPECT_EQ(VELK_GetDeviceStatus(reinterpret_cast<char *>(small.data()), &size), VELK_RESULT_SUCCESS);
	EXPECT_TRUE(small.guardsIntact());
	EXPECT_NE(memchr(small.data(), dirt, 10), small.data()) << "nothing written";
}

TEST_F(Simulator, TheDefaultScreenEndsInANulWhenThereIsRoom)
{
	ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
	Guarded<4500> screen;
	int32_t size = 4500;
	ASSERT_EQ(VELK_GetDeviceStatus(reinterpret_cast<char *>(screen.data()), &size), VELK_RESULT_SUCCESS);
	const void *nul = memchr(screen.data(), '\0', 4500);
	ASSERT_NE(nul, nullptr);
	size_t length = static_cast<size_t>(static_cast<const unsigned char *>(nul) - screen.data());
	// Just the room for the text and its NUL: the NUL is still written.
	Guarded<4500> exact;
	size = static_cast<int32_t>(length + 1);
	ASSERT_EQ(VELK_GetDeviceStatus(reinterpret_cast<char *>(exact.data()), &size), VELK_RESULT_SUCCESS);
	EXPECT_EQ(exact.data()[length], '\0');
	EXPECT_EQ(exact.data()[length + 1], dirt);
	EXPECT_EQ(memcmp(exact.data(), screen.data(), length), 0);
}

TEST_F(Simulator, TheCountClimbsWithTheClockNotThePolls)
{
	ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
	timespec start{}, end{};
	clock_gettime(CLOCK_MONOTONIC, &start);
	uint32_t count = 0;
	for (int poll = 0; poll < 200; ++poll)
		ASSERT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
	clock_gettime(CLOCK_MONOTONIC, &end);
	double elapsed = static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
	EXPECT_LE(count, static_cast<uint32_t>(elapsed / 15) + 1) << "after " << elapsed << " ms";
}

// An operation's lines answer in turn, indented or not, past the lines of
// other operations, notes and blank lines between them, up to its last,
// which repeats, with its newline or without.
TEST_F(Simulator, EachLineAnswersInItsTurnIndentedOrPastOthers)
{
	for (std::string_view text : {
		     "pellor -> 0 rssi=1\n  pellor -> 0 rssi=2\n\tpellor -> 0 rssi=3\n",
		     "pellor -> 0 rssi=1\ncount -> 0 count=1\n# pellor -> 0 rssi=9\n\npellor -> 0 rssi=2\nlocation -> 0 lat=1 lon=2\n"
		     "count -> 0 count=2\n  pellor -> 0 rssi=3",
	     }) {
		ASSERT_EQ(openWith(text), VELK_RESULT_SUCCESS);
		for (int expected : {1, 2, 3, 3}) {
			int16_t rssi = 0;
			EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
			EXPECT_EQ(rssi, expected) << text;
		}
		VELK_Close();
		unlink(scenario.c_str());
	}
}

TEST_F(Simulator, EachMismatchNamesItsOwnLineAndEveryComplaintIsSaid)
{
	ASSERT_EQ(openWith("open -> 0\n# a comment\nwakeup reset=1 -> 0 count=1\npellor -> 0 rssi=4\nwakeup reset=1 -> 0 count=2\n"),
		  VELK_RESULT_SUCCESS);
	testing::internal::CaptureStderr();
	uint32_t count = 0;
	VELK_GetWakeupCount(&count, 0);
	VELK_GetWakeupCount(&count, 0);
	std::string said = testing::internal::GetCapturedStderr();
	EXPECT_EQ(said, "orvano-sim: " + scenario + ":3: called with reset=0, the line says reset=1\n" + "orvano-sim: " + scenario +
				":5: called with reset=0, the line says reset=1\n");
	EXPECT_EQ(count, 2U);
}

TEST_F(Simulator, AMappedScenarioCutShortFailsEveryCallAfter)
{
	std::string text = "count -> 0 count=7\n";
	while (text.size() < (1 << 19))
		text += "pellor -> 0 rssi=-5\n";
	ASSERT_EQ(openWith(text), VELK_RESULT_SUCCESS);
	ASSERT_EQ(truncate(scenario.c_str(), 0), 0);
	testing::internal::CaptureStderr();
	int16_t rssi = 0;
	int32_t count = 0;
	EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_ERROR);
	EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_ERROR);
	EXPECT_EQ(VELK_GetPerformanceEventCount(&count), VELK_RESULT_ERROR);
	double latitude = 0, longitude = 0;
	EXPECT_EQ(VELK_GetLocation(nullptr, &latitude, &longitude), VELK_RESULT_ERROR) << "answered as the default device";
	EXPECT_EQ(latitude, 0.0);
	std::string said = testing::internal::GetCapturedStderr();
	EXPECT_EQ(said, "orvano-sim: " + scenario + ": cut short under the replay: every call from now on fails\n");
}

// A recording handed over as orvano-replay hands it: its copy sealed, the
// index of its runs, both inherited by number, and the index's secret.
struct HandedOver {
	int copy = -1;
	int runs = -1;
	explicit HandedOver(std::string_view text)
	{
		copy = memfd_create("copy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
		runs = memfd_create("runs", MFD_CLOEXEC);
		EXPECT_EQ(write(copy, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		EXPECT_EQ(fcntl(copy, F_ADD_SEALS, handover::copySeals), 0);
		struct stat status {};
		EXPECT_EQ(fstat(copy, &status), 0);
		// The runs placed as orvano-replay places them, as it reads the file.
		handover::RunsHead head{};
		EXPECT_EQ(write(runs, &head, sizeof head), static_cast<ssize_t>(sizeof head));
		handover::RunPlacer placer;
		// Written from bytes of its own: GCC, inlining the placer under
		// the sanitizers, takes the place for its first member alone.
		auto placed = [this](const handover::RunPlace &place) {
			char bytes[sizeof place];
			memcpy(bytes, &place, sizeof place);
			EXPECT_EQ(write(runs, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
		};
		recording::Reading reading;
		EXPECT_EQ(lseek(copy, 0, SEEK_SET), 0);
		Complaint why;
		EXPECT_TRUE(recording::readLines(
			copy, "f.rec", reading, why, [](const char *, size_t) { return 0; },
			[&](const recording::ReadLine &line) { placer.take(line, placed); }))
			<< why.message().text;
		placer.end(reading.layout.end, placed);
		memset(head.secret, 0x5c, sizeof head.secret);
		head.device = status.st_dev;
		head.inode = status.st_ino;
		head.runs = reading.runs;
		head.ended = reading.layout.ended ? 1U : 0U;
		head.recording = 1;
		EXPECT_EQ(pwrite(runs, &head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
		setenv("ORVANO_SIM_COPY", std::to_string(copy).c_str(), 1);
		setenv("ORVANO_SIM_RUNS", std::to_string(runs).c_str(), 1);
		std::string secret;
		for (size_t i = 0; i < sizeof head.secret; ++i)
			secret += "5c";
		setenv("ORVANO_SIM_SECRET", secret.c_str(), 1);
		setenv("ORVANO_SIM_SCENARIO_NAME", "f.rec", 1);
	}
	~HandedOver()
	{
		for (const char *name : {"ORVANO_SIM_COPY", "ORVANO_SIM_RUNS", "ORVANO_SIM_SECRET", "ORVANO_SIM_SCENARIO_NAME"})
			unsetenv(name);
		close(copy);
		close(runs);
	}
};

TEST_F(Simulator, EachOpenOfARecordingHandedOverReplaysTheNextRunAndKeepsNoDescriptor)
{
	for (std::string_view above : {"", "# from unit 17\n\n"}) {
		HandedOver given(std::string(above) + std::string(twoRuns));
		ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
		int descriptors = openDescriptors();
		int16_t rssi = 0;
		EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
		EXPECT_EQ(rssi, -1);
		VELK_Close();
		ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
		EXPECT_EQ(openDescriptors(), descriptors);
		EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
		EXPECT_EQ(rssi, -2);
		VELK_Close();
		testing::internal::CaptureStderr();
		EXPECT_EQ(VELK_Open(), VELK_RESULT_ERROR);
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "orvano-sim: f.rec: the recording holds 2 runs, all replayed: none for this one\n");
	}
}

// What a program between orvano-replay and the tool may have done to the
// descriptors handed over: none of it is replayed as the recording.
TEST_F(Simulator, DescriptorsNotHandedOverReplayNothingSayingWhy)
{
	constexpr char closed[] = "orvano-sim: f.rec: the descriptors orvano-replay hands its command are not open here (a program in "
				  "between closed them): nothing replayed\n";
	constexpr char others[] = "orvano-sim: f.rec: the descriptors handed on are not orvano-replay's copy and its runs: nothing replayed\n";
	constexpr char uncounted[] = "orvano-sim: f.rec: Operation not permitted: the runs replayed cannot be counted\n";
	// A copy of the recording that is not sealed against every change, or
	// is sealed but is another file: each put at the copy's number.
	auto copyOf = [](unsigned seals) {
		int fd = memfd_create("other", MFD_CLOEXEC | MFD_ALLOW_SEALING);
		EXPECT_EQ(write(fd, twoRuns.data(), twoRuns.size()), static_cast<ssize_t>(twoRuns.size()));
		EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
		return fd;
	};
	struct Change {
		const char *what;
		void (*change)(HandedOver &, int (*)(unsigned));
		const char *said;
	};
	for (const Change &row : std::initializer_list<Change>{
		     {"the copy closed", [](HandedOver &given, int (*)(unsigned)) { close(given.copy); }, closed},
		     {"the runs closed", [](HandedOver &given, int (*)(unsigned)) { close(given.runs); }, closed},
		     {"no number", [](HandedOver &, int (*)(unsigned)) { setenv("ORVANO_SIM_RUNS", "", 1); }, closed},
		     {"another copy, unsealed for writes",
		      [](HandedOver &given, int (*other)(unsigned)) {
			      int fd = other(F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
			      dup2(fd, given.copy);
			      close(fd);
		      },
		      others},
		     {"another copy, sealed",
		      [](HandedOver &given, int (*other)(unsigned)) {
			      int fd = other(handover::copySeals);
			      dup2(fd, given.copy);
			      close(fd);
		      },
		      others},
		     {"the runs, another file read only",
		      [](HandedOver &given, int (*)(unsigned)) {
			      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
			      dup2(fd, given.runs);
			      close(fd);
		      },
		      others},
		     {"the secret's last digit",
		      [](HandedOver &, int (*)(unsigned)) {
			      std::string secret = getenv("ORVANO_SIM_SECRET");
			      secret.back() = 'd';
			      setenv("ORVANO_SIM_SECRET", secret.c_str(), 1);
		      },
		      others},
		     // The index ours, but its count of runs taken cannot be moved on.
		     {"the runs sealed against writes",
		      [](HandedOver &given, int (*)(unsigned)) {
			      int fd = memfd_create("runs", MFD_CLOEXEC | MFD_ALLOW_SEALING);
			      char index[4096];
			      ssize_t got = pread(given.runs, index, sizeof index, 0);
			      EXPECT_EQ(write(fd, index, static_cast<size_t>(got)), got);
			      EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
			      dup2(fd, given.runs);
			      close(fd);
		      },
		      uncounted},
	     }) {
		HandedOver given(twoRuns);
		testing::internal::CaptureStderr(); // its file opened first, not at a number closed below
		row.change(given, +copyOf);
		EXPECT_EQ(VELK_Open(), VELK_RESULT_ERROR) << row.what;
		EXPECT_EQ(testing::internal::GetCapturedStderr(), row.said) << row.what;
	}
}

// The index's lock refused for another reason than a wrong descriptor (a
// lock another process holds, waiting on one of ours) fails the open,
// saying why.
TEST_F(Simulator, AnIndexThatCannotBeLockedFailsTheOpenSayingWhy)
{
	HandedOver given(twoRuns);
	auto lock = [&given](short type, off_t start, int command) {
		struct flock range {};
		range.l_type = type;
		range.l_whence = SEEK_SET;
		range.l_start = start;
		range.l_len = 1;
		return fcntl(given.runs, command, &range);
	};
	constexpr off_t ours = 1000, theirs = 0;
	ASSERT_EQ(lock(F_WRLCK, ours, F_SETLK), 0);
	int told[2];
	ASSERT_EQ(pipe(told), 0);
	pid_t other = fork();
	ASSERT_GE(other, 0);
	if (other == 0) {
		// Holds the index's first byte, then waits for ours.
		bool locked = lock(F_WRLCK, theirs, F_SETLK) == 0;
		char done = locked ? 'y' : 'n';
		(void)!write(told[1], &done, 1);
		_exit(locked && lock(F_WRLCK, ours, F_SETLKW) == 0 ? 0 : 1);
	}
	char done = 0;
	ASSERT_EQ(read(told[0], &done, 1), 1);
	ASSERT_EQ(done, 'y');
	// Until the kernel lists it waiting, it could still take ours first.
	char waiting[64];
	snprintf(waiting, sizeof waiting, " WRITE %d ", static_cast<int>(other));
	for (bool listed = false; !listed;) {
		FILE *locks = fopen("/proc/locks", "r");
		ASSERT_NE(locks, nullptr);
		char line[256];
		while (!listed && fgets(line, sizeof line, locks) != nullptr)
			listed = strstr(line, "->") != nullptr && strstr(line, waiting) != nullptr;
		fclose(locks);
	}
	testing::internal::CaptureStderr();
	EXPECT_EQ(VELK_Open(), VELK_RESULT_ERROR);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		  std::string("orvano-sim: f.rec: ") + strerror(EDEADLK) + ": the runs replayed cannot be counted\n");
	EXPECT_EQ(lock(F_UNLCK, ours, F_SETLK), 0);
	int status = -1;
	EXPECT_EQ(waitpid(other, &status, 0), other);
	EXPECT_EQ(status, 0);
	close(told[0]);
	close(told[1]);
}

// Named directly, a recording replays its first run: a note above its
// first line leaves it a recording, never a scenario of every run.
// Its first run alone, however many follow: a call past what the run holds
// repeats the run's last answer, never takes the next run's.
TEST_F(Simulator, ARecordingNamedDirectlyReplaysItsFirstRunSayingSo)
{
	std::string threeRuns(twoRuns);
	threeRuns.insert(threeRuns.rfind("#orvano-recording end"), "open -> 0\npellor -> 0 rssi=-3\nclose -> 0\n");
	for (const auto &[runs, text] : {std::pair{2, std::string(twoRuns)}, std::pair{3, threeRuns}}) {
		testing::internal::CaptureStderr();
		ASSERT_EQ(openWith("# from unit 17\n" + text), VELK_RESULT_SUCCESS);
		int16_t rssi = 0;
		for (int call = 0; call < 2; ++call) {
			EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
			EXPECT_EQ(rssi, -1) << runs << " runs, call " << call;
		}
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "orvano-sim: " + scenario + ": the recording holds " + std::to_string(runs) +
				  " runs: this replays the first (orvano-replay replays each in turn)\n"
				  "orvano-sim: " +
				  scenario + ": the run asks more pellor calls than the recording holds: the last answer repeats\n");
		VELK_Close();
		unlink(scenario.c_str());
	}
}

// What an earlier open answered is never answered again.
TEST_F(Simulator, AnOperationARecordingLacksFailsWhateverAnEarlierOpenAnswered)
{
	ASSERT_EQ(openWith("pellor -> 0 rssi=-5\n"), VELK_RESULT_SUCCESS);
	int16_t rssi = 0;
	EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
	VELK_Close();
	unlink(scenario.c_str());
	testing::internal::CaptureStderr();
	ASSERT_EQ(openWith("#orvano-recording version=1 machine=m\nopen -> 0\ncount -> 0 count=2\n#orvano-recording end status=0\n"),
		  VELK_RESULT_SUCCESS);
	rssi = 123;
	EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_ERROR);
	EXPECT_EQ(rssi, 123);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvano-sim: " + scenario + ": the recording holds no pellor call: it fails\n");
}

// Paced, an answer is never given before its time since the open, divided
// by the pace; unpaced, the times are read and not waited for.
TEST_F(Simulator, APacedAnswerComesNoEarlierThanItsTime)
{
	auto now = [] {
		struct timespec at {};
		clock_gettime(CLOCK_MONOTONIC, &at);
		return int64_t{at.tv_sec} * 1000000 + at.tv_nsec / 1000;
	};
	for (const char *pace : {"1", "4"}) {
		setenv("ORVANO_SIM_PACE", pace, 1);
		int64_t opened = now();
		ASSERT_EQ(openWith("open -> 0 at=0.000010\npellor -> 0 rssi=-5 at=0.2 calls=3 until=0.4\nclose -> 0 at=0.5\n"),
			  VELK_RESULT_SUCCESS);
		int16_t rssi = 0;
		for (int64_t due : {200000, 300000, 400000}) {
			EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
			EXPECT_GE(now() - opened, due / atoi(pace)) << pace;
		}
		VELK_Close();
		unlink(scenario.c_str());
	}
	unsetenv("ORVANO_SIM_PACE");
}

// Nanoseconds on the clock the simulator reads.
int64_t monotonicNanos()
{
	struct timespec at {};
	clock_gettime(CLOCK_MONOTONIC, &at);
	return int64_t{at.tv_sec} * 1000000000 + at.tv_nsec;
}

// Paced, a run of identical answers lasts its span divided by the pace,
// however few calls the tool makes in it: four billion calls recorded in
// 5 ms are passed once 5 ms have gone, and the next answer still comes no
// earlier than its time.
TEST_F(Simulator, APacedRunOfIdenticalAnswersLastsItsSpanNotItsCalls)
{
	for (const char *pace : {"1", "4"}) {
		setenv("ORVANO_SIM_PACE", pace, 1);
		int64_t opened = monotonicNanos();
		ASSERT_EQ(openWith("open -> 0 at=0\nwakeup reset=0 -> 0 count=1 at=0 calls=4000000000 until=0.005\n"
				   "wakeup reset=0 -> 0 count=2 at=0.005\n"),
			  VELK_RESULT_SUCCESS);
		uint32_t count = 0;
		// Polled until the next answer, as sodrel polls: by the event; the
		// bound is only there to end the row when the run never ends.
		for (long polls = 0; count != 2 && polls < 10000000; ++polls)
			ASSERT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
		EXPECT_EQ(count, 2U) << "still in the run of identical answers, at " << pace;
		EXPECT_GE(monotonicNanos() - opened, 5000000 / atoi(pace)) << pace;
		VELK_Close();
		unlink(scenario.c_str());
	}
	unsetenv("ORVANO_SIM_PACE");
}

// The times a paced replay holds its answers to, recorded in place of
// waiting while heldTo is set: read exactly, whatever the machine's load.
// Else the wait is made, as the C library would make it.
std::vector<int64_t> *heldTo = nullptr;

} // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec *until, struct timespec *left)
{
	if (heldTo != nullptr && flags == TIMER_ABSTIME) {
		heldTo->push_back(int64_t{until->tv_sec} * 1000000000 + until->tv_nsec);
		return 0;
	}
	struct timespec wait = *until;
	if (flags == TIMER_ABSTIME) {
		struct timespec now {};
		clock_gettime(clock, &now);
		int64_t nanos = std::max<int64_t>(0, (int64_t{until->tv_sec} - now.tv_sec) * 1000000000 + until->tv_nsec - now.tv_nsec);
		wait = {static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
	}
	return nanosleep(&wait, left) == 0 ? 0 : errno;
}

namespace {

// Paced, each call of a line of many with until= is held to its share of
// the span, the first to at=, the last to until=; and past an operation's
// last line, every call is held to its until=, no earlier and no later.
TEST_F(Simulator, PacedCallsPastALastRunOfAnswersAreHeldToItsUntil)
{
	setenv("ORVANO_SIM_PACE", "2", 1);
	// Seconds after the first answer's hold, at the pace, for 1, 2 and 3
	// calls recorded (a line of one call has no span: its until= is not
	// waited for): times far ahead, never reached while the row runs.
	for (const auto &[calls, after] : std::initializer_list<std::pair<int, std::vector<int64_t>>>{
		     {1, {0, 0, 0}}, {2, {0, 100, 100, 100, 100}}, {3, {0, 50, 100, 100, 100}}}) {
		std::vector<int64_t> held;
		heldTo = &held;
		ASSERT_EQ(openWith("pellor -> 0 rssi=-5 at=1000 calls=" + std::to_string(calls) + " until=1200\n"), VELK_RESULT_SUCCESS);
		int16_t rssi = 0;
		for (size_t call = 0; call < after.size(); ++call)
			EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
		heldTo = nullptr;
		ASSERT_EQ(held.size(), after.size()) << calls;
		for (size_t call = 0; call < after.size(); ++call)
			EXPECT_NEAR(static_cast<double>(held[call] - held[0]), static_cast<double>(after[call]) * 1e9, 2)
				<< calls << " calls, call " << call;
		VELK_Close();
		unlink(scenario.c_str());
	}
	unsetenv("ORVANO_SIM_PACE");
}

// A tool that calls late, after the times of several lines, still takes
// each answer in turn, a run of identical ones once: none is skipped.
TEST_F(Simulator, APacedToolThatCallsLateTakesEveryAnswerInTurn)
{
	setenv("ORVANO_SIM_PACE", "1", 1);
	ASSERT_EQ(openWith("wakeup reset=0 -> 0 count=1 at=0 calls=1000 until=0.001\nwakeup reset=0 -> 0 count=2 at=0.002\n"
			   "wakeup reset=0 -> 0 count=3 at=0.003 calls=5 until=0.004\nwakeup reset=0 -> 0 count=4 at=0.005\n"),
		  VELK_RESULT_SUCCESS);
	// From the open's return, after the simulator's own clock started: late
	// however long the open took.
	int64_t opened = monotonicNanos();
	while (monotonicNanos() - opened < 6000000) {
	}
	for (uint32_t expected : {1U, 2U, 3U, 4U, 4U}) {
		uint32_t count = 0;
		EXPECT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
		EXPECT_EQ(count, expected);
	}
	unsetenv("ORVANO_SIM_PACE");
}

// A pace that is not a factor above 0, set by hand, fails the open: no
// wait is divided by it.
TEST_F(Simulator, APaceThatIsNoFactorFailsTheOpen)
{
	for (const char *pace : {"0", "-1", "nan", "inf", "1e400", "1e-400", "1e-310", "4x", ""}) {
		setenv("ORVANO_SIM_PACE", pace, 1);
		testing::internal::CaptureStderr();
		EXPECT_EQ(openWith("pellor -> 0 rssi=-5 at=1\n"), VELK_RESULT_ERROR) << pace;
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  std::string("orvano-sim: ORVANO_SIM_PACE=") + pace +
				  ": the pace is a factor above 0: 1 the device's, 4 four times as fast\n");
		unlink(scenario.c_str());
	}
	unsetenv("ORVANO_SIM_PACE");
}

// The default device's count climbs one every 15 ms from its first call:
// a call that starts 15 (k + 1) ms after the first had returned sees it
// climb from k, and none sees k before 15 k ms after the first had begun.
// Both hold on a machine of any speed; a period of 14 or 16 breaks one.
TEST_F(Simulator, TheDefaultCountClimbsOneEvery15Ms)
{
	ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
	uint32_t count = 0;
	int64_t firstBegan = monotonicNanos();
	ASSERT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
	int64_t firstReturned = monotonicNanos();
	ASSERT_EQ(count, 0U);
	while (count < 20) {
		uint32_t before = count;
		int64_t began = monotonicNanos();
		ASSERT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
		int64_t returned = monotonicNanos();
		if (count == before)
			ASSERT_LT(began - firstReturned, 15000000 * int64_t{before + 1}) << "no climb from " << before;
		else
			ASSERT_GE(returned - firstBegan, 15000000 * int64_t{count}) << "climbed to " << count;
	}
}

// The default device's count climbs from each open: a program that closes
// and opens again sees it start over.
TEST_F(Simulator, TheDefaultCountStartsOverAtEachOpen)
{
	ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
	uint32_t count = 0;
	// Polled until it has climbed, as sodrel polls: by the event, not the clock.
	for (long polls = 0; count < 3 && polls < 100000000; ++polls)
		ASSERT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
	ASSERT_GE(count, 3U);
	VELK_Close();
	ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
	ASSERT_EQ(VELK_GetWakeupCount(&count, 0), VELK_RESULT_SUCCESS);
	EXPECT_LT(count, 3U) << "the count went on from the open before";
}

// Where a file's mapping lies in this process, [start, end), as
// /proc/self/maps lists it; {0, 0} when it is not mapped.
struct Span {
	uintptr_t start = 0, end = 0;
};
Span mappingOf(const std::string &path)
{
	Span span{UINTPTR_MAX, 0};
	FILE *maps = fopen("/proc/self/maps", "r");
	char line[512];
	while (maps != nullptr && fgets(line, sizeof line, maps) != nullptr) {
		if (strstr(line, path.c_str()) == nullptr)
			continue;
		span.start = std::min(span.start, static_cast<uintptr_t>(strtoull(line, nullptr, 16)));
		span.end = std::max(span.end, static_cast<uintptr_t>(strtoull(strchr(line, '-') + 1, nullptr, 16)));
	}
	if (maps != nullptr)
		fclose(maps);
	return span.end == 0 ? Span{} : span;
}

// Memory of this program's at at, where nothing lies yet; MAP_FAILED when
// something does.
void *mapAt(uintptr_t at, size_t length)
{
	void *mapped =
		mmap(reinterpret_cast<void *>(at), length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
	if (mapped != MAP_FAILED && mapped != reinterpret_cast<void *>(at)) { // a kernel before MAP_FIXED_NOREPLACE
		munmap(mapped, length);
		return MAP_FAILED;
	}
	return mapped;
}

// Past each megabyte of a long scenario the pages behind are handed back:
// only the scenario's own, never a page of the program's that lies beyond.
TEST_F(Simulator, PagesHandedBackAreTheScenariosOwn)
{
	std::string text = "open -> 0\n";
	int lines = 0;
	for (; text.size() < (size_t{3} << 20) + (size_t{64} << 10); ++lines)
		text += "pellor -> 0 rssi=" + std::to_string(-(lines % 30000)) + "\n";
	// The program's own memory must lie right after the scenario's
	// mapping, and where the kernel puts a mapping depends on all else
	// mapped. So the scenario is mapped once to learn its place; then the
	// program's memory is put right after that place (or, where something
	// lies there already, over the place's top) and the scenario mapped
	// again, which lands right below it, in the room left; or, where no
	// room was left, elsewhere, and that memory is held as a reservation
	// the next try cannot take.
	constexpr size_t ownSize = size_t{2} << 20; // two steps of handing back
	long page = sysconf(_SC_PAGESIZE);
	ASSERT_EQ(openWith(text), VELK_RESULT_SUCCESS);
	Span at = mappingOf(scenario);
	std::array<void *, 32> held{};
	size_t tries = 0;
	unsigned char *own = nullptr;
	uintptr_t ownAt = 0;
	for (; at.end != 0 && tries < held.size(); ++tries) {
		// Right below, or below with a gap of an alignment's size at most.
		if (own != nullptr && at.end <= ownAt && ownAt - at.end <= ownSize &&
		    (at.end == ownAt || mapAt(at.end, ownAt - at.end) != MAP_FAILED))
			break;
		// Its place given back: an open of the default device drops it.
		VELK_Close();
		unsetenv("ORVANO_SIM_SCENARIO");
		ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
		VELK_Close();
		setenv("ORVANO_SIM_SCENARIO", scenario.c_str(), 1);
		if (own != nullptr)
			mprotect(held[tries] = own, ownSize, PROT_NONE);
		uintptr_t after = (at.end + static_cast<uintptr_t>(page) - 1) / static_cast<uintptr_t>(page) * static_cast<uintptr_t>(page);
		void *mapped = mapAt(after, ownSize);
		if (mapped == MAP_FAILED && at.end - at.start >= ownSize)
			mapped = mapAt(after - ownSize, ownSize);
		ASSERT_NE(mapped, MAP_FAILED) << "no room for the program's memory after the scenario's mapping, nor over its top";
		own = static_cast<unsigned char *>(mapped);
		ownAt = reinterpret_cast<uintptr_t>(own);
		ASSERT_EQ(VELK_Open(), VELK_RESULT_SUCCESS);
		at = mappingOf(scenario);
	}
	ASSERT_NE(at.end, 0U) << "the scenario was not mapped";
	ASSERT_LT(tries, held.size()) << "the scenario's mapping never came right below the program's memory";
	// The program's memory from the mapping's end on, the gap left between
	// (a mapping aligned lower) included.
	size_t gap = ownAt - at.end, size = gap + ownSize;
	unsigned char *from = own - gap;
	memset(from, 0x5a, size);
	int16_t rssi = 0;
	for (int i = 0; i < lines; ++i) // to the last line, past three megabytes
		ASSERT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
	EXPECT_EQ(rssi, -((lines - 1) % 30000));
	EXPECT_EQ(static_cast<size_t>(std::count(from, from + size, 0x5a)), size) << "a page of the program's was handed back";
	munmap(from, size);
	for (void *reservation : held)
		if (reservation != nullptr)
			munmap(reservation, ownSize);
}

// The largest resident size this process has had since it was last set
// back to the size now (clear_refs), in kB.
long residentPeak()
{
	FILE *status = fopen("/proc/self/status", "r");
	char line[256];
	long peak = -1;
	while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
		if (strncmp(line, "VmHWM:", 6) == 0)
			peak = strtol(line + 6, nullptr, 10);
	if (status != nullptr)
		fclose(status);
	return peak;
}

// A long scenario named directly is read through at the open, every line
// checked, in the same memory as a short one: the pages behind are handed
// back as the open reads on, a hand-written scenario's and a recording's.
TEST_F(Simulator, ALongScenarioNamedDirectlyIsOpenedInLittleMemory)
{
	std::string lines;
	while (lines.size() < (size_t{32} << 20))
		lines += "pellor -> 0 rssi=-71\n";
	for (const std::string &text :
	     {lines, "#orvano-recording version=1 machine=m\nopen -> 0\n" + lines + "close -> 0\n#orvano-recording end status=0\n"}) {
		int clear = open("/proc/self/clear_refs", O_WRONLY);
		if (clear < 0 || write(clear, "5", 1) != 1)
			GTEST_SKIP() << "the resident peak cannot be set back here";
		close(clear);
		long before = residentPeak();
		ASSERT_EQ(openWith(text), VELK_RESULT_SUCCESS);
		long grown = residentPeak() - before;
		EXPECT_LT(grown, 8 * 1024) << "kB more at the peak, for a scenario of " << (text.size() >> 10) << " kB";
		VELK_Close();
		unlink(scenario.c_str());
	}
}

// A call whose line would not fit the writer's buffer is traced cut, with
// a note before it that says so, and the lines after stay whole.
TEST_F(Simulator, ALineThatDoesNotFitIsTracedCutWithANote)
{
	char trace[] = "/tmp/orvano-simulator-trace-XXXXXX";
	close(mkstemp(trace));
	setenv("ORVANO_SIM_TRACE", trace, 1);
	// Each byte escaped as \xff: 4.4 MB, more than a line's 4 MiB.
	ASSERT_EQ(openWith("status -> 0 hex=ff repeat=1100000\npellor -> 0 rssi=-3\n"), VELK_RESULT_SUCCESS);
	static char screen[1100000];
	auto size = static_cast<int32_t>(sizeof screen);
	EXPECT_EQ(VELK_GetDeviceStatus(screen, &size), VELK_RESULT_SUCCESS);
	int16_t rssi = 0;
	EXPECT_EQ(VELK_Pellor(&rssi), VELK_RESULT_SUCCESS);
	VELK_Close();
	unsetenv("ORVANO_SIM_TRACE");
	FILE *traced = fopen(trace, "r");
	ASSERT_NE(traced, nullptr);
	static char line[1 << 23];
	std::vector<std::string> lines;
	while (fgets(line, sizeof line, traced) != nullptr)
		lines.emplace_back(line);
	fclose(traced);
	unlink(trace);
	ASSERT_EQ(lines.size(), 5U);
	EXPECT_EQ(lines[0], "open -> 0\n");
	EXPECT_EQ(lines[1], "# the next call's line is cut: it did not fit\n");
	EXPECT_EQ(lines[2].rfind("status capacity=1100000 -> 0 size=1100000 text=\"\\xff", 0), 0U);
	EXPECT_EQ(lines[3], "pellor -> 0 rssi=-3\n");
	EXPECT_EQ(lines[4], "close -> 0\n");
}

} // namespace
