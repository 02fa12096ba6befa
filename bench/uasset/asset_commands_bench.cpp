// The asset commands as a user's call runs them (`tarnwell-invoke NAME
// ARGS`: start-up, every git run, parsing, the reply written to standard
// output) against the bare git command lines that read the same data, side
// by side, taking turns going first; medians over the iterations:
//   uasset_summary  against `git cat-file blob <rev>:<path>` of its side
//   uasset_diff     against the same for both sides, one after the other
//   get_uasset_file_history  against `git log --follow` of the path
// Counters: wall_ratio, cpu_ratio (user + system of the process and the
// children it waited for), ours_ms, git_ms, sides_MB (what git read),
// reply_MB, peak_MB (the largest single process of our side) and mem_ratio
// = peak_MB / (sides_MB + reply_MB).
//
// Input: Blueprint-shaped packages of 100 KB, 2 MB, 20 MB and 100 MB (the
// argument, in KB): an event graph of many node exports, each with
// positions, a GUID, a comment, an int array, a map and three pins wired
// node to node, and a script export of bytes every tenth node; a second
// revision changes a few of them, then the asset is moved beside a
// hundred commits of other files (history follows the move). Cached under
// build/bench-data. TARNWELL_BENCH_INVOKE names another tarnwell-invoke
// to measure (an earlier build, for before and after).
//
// Goals: uasset_summary and uasset_diff wall_ratio and cpu_ratio <= 1.5 at
// every size; get_uasset_file_history ours_ms <= 1.1 x git_ms + 10 ms;
// mem_ratio <= 3.
//
// Now (RelWithDebInfo with mimalloc, the shared 15-core machine at a load
// of 0-2; "before" the build that began this round, taking turns with this
// one through TARNWELL_BENCH_INVOKE, both pinned to the same nine cores;
// the range of two runs of each; below 32 MB a side is read as before):
//   size    command   ours_ms before -> now     wall_ratio before -> now   cpu_ratio before -> now   peak_MB before -> now   mem_ratio now
//   100 KB  summary         9.1-9.8                2.7-3.3                3.6-4.0                    6.4-6.7                29
//   2 MB    summary        26.2-32.4               3.0-3.1                4.0-4.2                   13-14                   5.1
//   20 MB   summary         133-134                1.6-1.8                2.9-3.2                   52                      2.5
//   100 MB  summary     498-532 ->  467-481     1.5-1.6 -> 1.4-1.5     2.7-2.9 -> 2.4-2.7        217 -> 228              2.2
//   100 KB  diff           11.1-11.8               2.0-2.3                3.1-3.6                    7.8                    25
//   2 MB    diff             67-70                 3.5-3.8                6.2-6.4                   32-33                   5.1
//   20 MB   diff           538-566                 4.4-4.7                7.9-8.4                  185                      2.9
//   100 MB  diff    2,800-2,900 -> 2,400-2,500  4.9-5.0 -> 4.1-4.3     8.7-8.9 -> 6.6-7.3        870-875 -> 903          2.9
//   history (2 MB)   5.5-6.2 ms against git's 3.1-3.8 ms
// Met: the history (within 1.1 x git_ms + 10 ms); mem_ratio for the
// summary from 20 MB and for the diff from 20 MB (2.9 at 100 MB, where
// runs on busier hours have given 2.6-3.1). Nearly met: the 100 MB
// summary's wall time, 1.4-1.5x. Not met: the summary's 1.5x below that
// and in processor time (2.4-4.2x), the diff's at any size (2.0-4.7x in
// time, 3.1-8.4x in processor time), mem_ratio at 100 KB (the process's
// own 6-7 MB) and for the 2 MB summary and diff. What is left is as before
// the package model: each row's path and value as strings of their own,
// through the decoders and into the rows. A 20 MB diff (730 ms on a busy
// hour) reads both sides in 190 ms, parses the newer one in 280 ms (the
// older one's parse runs beside its read) and compares in 330 ms, a third
// of that flattening. At 100 KB a call is mostly its two git starts
// (`cat-file --batch` and `check-attr`, side by side) and its own;
// `cat-file --batch --filters` would spare the second, but it cannot read
// the trees a side is walked through.
//
// Large pages for large sides (every reply byte for byte the same). A
// 100 MB diff took 450,000 page faults for a peak of 900 MB: its model
// faulted in 4 KB at a time, and the memory mimalloc handed back between
// steps faulted in again; a fifth of its time was the kernel's. While a
// command reads a side of 32 MB or more, and until it is done with it,
// mimalloc backs new segments with 2 MB pages (core/large_pages.hpp; the
// switch is src/main/fast_allocator.cpp, linked only into the programs
// that allocate through mimalloc). The 100 MB diff now takes 134,000
// faults: a seventh less time and a fifth less processor time, for 3%
// more peak; the 100 MB summary 82,000 -> 35,000 faults, 6-10% less time
// and processor time, for 5% more peak. Below 32 MB the large pages' slack (a part-used
// 2 MB page per thread's heap) would cost more than they save: at 20 MB
// the diff's peak rose 185 -> 217-232 MB, past 3x, for a tenth less time.
// Measured and left: the faults the diff's short-lived threads take on
// first use of their heaps and stacks, and the 8 MB stacks glibc hands
// back as they end.
//
// The summary's parse as the bytes arrive (every reply byte for byte the
// same; the reading checked against the whole bytes' by tests that feed
// them a few bytes or a megabyte at a time, and by the fuzzer, which reads
// every input so as well). A package file of a megabyte or more that the
// batch hands over whole is parsed while git writes it
// (src/commands/uasset/side_arrival.*, read_arriving_package): the
// header's tables once the header's bytes are in, each export once its
// own are, in the same shares on the same threads, and everything else
// once all are. A header whose tables do not read from its own bytes, a
// read that drops its bytes, one through a filter and a package with a
// uexp companion (whose bytes move the buffer) are parsed afterwards as
// ever. That takes a seventh off a 20 MB or a 100 MB summary, for no
// more processor time or memory. Tried and dropped: the diff's
// sides parsed so as well (at 100 MB a tenth less time, at 20 MB none,
// and the peak a few MB higher, past 3x at 20 MB); four times as many
// shares as threads while the bytes arrive, taken in order (no less time,
// 12 MB more at 100 MB). Found on the way: shares read beside each other
// were each held to the package's text budget, so that together they
// could pass it as many times over; their texts are now also counted
// together, a megabyte at a time.
//
// The rounds that made it, as each was measured: large pages for large
// sides, the summary's parse as the bytes arrive, the parser's third (on
// threads), the comparison's third (on threads), the parser's (its second,
// then its first), the round before them, the comparison's (its first, then
// its second, beside the parser's), then the earlier rounds in order.
//
// The parser's third round (every reply byte for byte the same; each step
// checked against reading on one thread by tests of its own). A summary of
// at least 8 MB of export data reads its exports in consecutive shares of
// about equal bytes on up to four threads (more took a little more time
// off for a tenth more processor time each); the package is the very one
// one thread reads: the text budget, the export data budget and the bytes
// kept for the comparison are told in export order, and where the shares'
// texts pass the budget the package is read again on one thread. Each
// share writes on cache lines of its own: its budget, arena and lists had
// first shared lines with the next share's, and the threads' waiting on
// them cost a fifth more processor time (perf: check_entry, the budget's
// charge, from under 1% to 4% of the samples). A large export table is
// read in pieces, and its export keys found beside the copies of its names
// (100 MB summary: the table 30 -> 20 ms, the keys off the path). Without
// threads: only keys whose hashes repeat are sorted (their instructions
// 18 M -> 11 M at 20 MB), and the one vector of a package's rows is sized
// once from its first eighth rather than moved at each doubling (20 MB
// diff 2,784 M -> 2,742 M instructions; 100 MB diff 12% fewer page faults,
// peak 962-966 -> 882-932 MB in that step's runs). Tried and dropped: the
// diff's sides read in shares as well (a tenth less time at most, for a
// fifth more peak: each thread's heap keeps what it freed); the side's
// buffer mapped ahead in one call before git writes it (no change: the
// faults are taken while git writes anyway). What costs in a large
// summary now: git's inflating and writing the blob (the baseline's own
// work, 0.3 s at 100 MB, before a byte arrives), then the tables (names,
// exports, keys: 40 ms at 100 MB), the shares (130-150 ms) and joining
// them (30 ms).
//
// The comparison's third round: its steps after parsing on the cores there
// are (every reply byte for byte the same; RelWithDebInfo with mimalloc, the
// shared 15-core machine at a load of 3-5; the build before taking turns
// with this one). The graph views in chunks of nodes, pins and wires on up
// to eight threads, their budget told from costs between the two rounds
// (about 60 -> 25 ms at 20 MB); the row comparison in ranges of paths
// beside the payload rows and the graphs' gathering in four pieces (about
// 45 -> 20 ms); the shared blocks' pairs in pieces (25 -> 17 ms).
// Instructions of the 20 MB diff 2,803 M -> 2,799 M (callgrind). Timed
// (eight runs of each at 20 MB, four at 100 MB): wall 0.69 -> 0.65 s and
// 3.45 -> 3.12 s; CPU (user + system) 1.04 -> 1.19 s and 5.3 -> 5.8 s,
// the same instructions taking longer beside each other; peak 199.5 ->
// 199.7 MB and 882-968 -> 963-968 MB (the bench's 100 MB peak is 851 or
// about 945 MB in both builds, mem_ratio 2.69-3.02 against 2.69-2.99).
// Tried and dropped: flattening each side in runs between exports' keys
// on four threads a side (another 30 ms at 20 MB, 250 ms at 100 MB), as
// each thread's part-filled pages of new paths raised the 20 MB peak by
// 2-3 MB a thread; letting go of the rows in pieces (frees on other threads
// than the one that allocated cost twice the time).
//
// The parser's second round (every reply byte for byte the same; RelWithDebInfo
// with mimalloc, the shared 15-core machine at a load of 5-8 with other
// builds beside it; the build that began this round taking turns with this
// one through TARNWELL_BENCH_INVOKE in the same hour). Instructions of the
// driver's process (callgrind; the diff's move by +-2 M from run to run):
//   size    summary before -> now       diff before -> now
//   100 KB      5.6 M ->    5.4 M
//   2 MB       66.5 M ->   61.8 M        308.8 M ->   302.0 M
//   20 MB     602.2 M ->  558.0 M      3,019.9 M -> 2,920.8 M
// Timed (the range of three runs, 100 MB one run; single runs move by a
// fifth at this load, more than the step itself): the summary's wall_ratio
// 2.7-3.2 -> 2.7-2.9 (2 MB), 2.5-2.8 -> 2.2-2.5 (20 MB), 2.44 -> 2.29
// (100 MB); its cpu_ratio 3.3-4.1 -> 3.1-3.5, 2.7-3.0 -> 2.5-2.8, 2.73 ->
// 2.44. The diff's within the noise; the 100 MB diff's peak 944 -> 945 MB in
// the bench (mem_ratio 2.99), 946-995 -> 947-999 MB over eight runs of each
// build alone (medians 974 and 966).
// What made it (instructions at 20 MB summary): an export table entry too
// short for its version's layout told by its size, where a failed read had
// written its message at every entry of such a table (-23 M); a float whose
// value times 10^6 is a whole number (whole numbers, halves) written from
// its digits without the general fixed-point conversion (-15 M); the runs
// ordered by their first paths eight bytes at a time, a beginning shared by
// all compared once rather than at every comparison (-5 M, and in the
// diff's joining of each side's runs). Tried and dropped: the path strings
// of the entries a summary lets go kept for the next export's entries to be
// written into (63.6 M against 62.3 M: moving the strings in and out of the
// spare list cost more than mimalloc's allocations they saved); a counted
// run's first and last paths in one growing buffer instead of two strings
// (62.1 M against 61.8 M at 2 MB, the buffer's copies as it grows); the
// export keys put in order the same way as the runs (61.9 M against 61.8 M:
// their sort was not what they cost). Not
// tried: a pin pass that only measures for the summary: of the pins' 7.7 M
// (2 MB) the copies into the arena and the hex are 0.5 M, the rest is the
// reading and checking such a pass must do as well. What is left (2 MB
// summary): decoding the tagged properties 45%, the pins 12%, ordering each export's
// entries 11% (comparisons along the export's key, shared by all of its
// paths), the reply 7%; allocating, copying and freeing strings (each
// entry's path and value) about a tenth of the whole, served by mimalloc
// about as cheaply as any reuse tried.
//
// The parser's first round, the summary (RelWithDebInfo with mimalloc, the shared 15-core
// machine at a load of 2-5 with other builds beside it; the build that
// began this round taking turns with this one through
// TARNWELL_BENCH_INVOKE in the same hour; the range of three runs, which
// differed by up to a fifth; instructions of the driver's process,
// callgrind):
//   size    ours_ms before -> now       wall_ratio before -> now   cpu_ratio before -> now   peak_MB before -> now   instructions before -> now
//   100 KB   10.8-11.3 ->  10.5-13.5       3.1-3.4 -> 3.0-3.4         4.3-4.7 -> 4.3-4.8         6.7 ->   6.3           6.9 M ->   5.5 M
//   2 MB        42-58  ->    38-42         3.8-4.2 -> 2.7-3.1         4.8-5.2 -> 3.4-3.9          18 ->    13            95 M ->    64 M
//   20 MB     345-395  ->   209-288        3.8-4.9 -> 2.3-2.9         4.0-5.2 -> 2.5-3.2         110 ->    47           908 M ->   579 M
//   100 MB  1,845-2,161 -> 957-1,232       5.0-5.3 -> 2.2-2.5         5.1-5.5 -> 2.4-2.7         486 ->   214
// The diff, the same runs: instructions 388 M -> 347 M (2 MB) and 3,891 M
// -> 3,506 M (20 MB); wall_ratio 5.0-6.3 -> 4.4-5.5 at 2 MB, elsewhere
// within the noise; peak_MB unchanged.
// What made it: an export's serial bytes hashed only when its properties
// were not read (only then does the comparison use the hash); entries and
// rows made in place, each text moved once, container elements decoded
// into the strings they are kept as, the entry order's buffers reused from
// export to export, containers' own rows and each export's note written
// once at their size, a container's element paths written over its path;
// and the summary's read keeping only the rows it shows
// (the first 5000 in path order, the rest counted) and no nodes, while
// still reading every pin so the text budget is charged as in a whole
// read. Tried and dropped: each export's run kept as a vector of its own
// and moved once into rows of the exact size (2% fewer instructions, but
// the runs and the rows are held together at the end: the 20 MB diff's
// peak rose from 205 to 240 MB); comparing an export's paths past their
// shared key (making the cut views cost more than the comparisons saved);
// paths cleared and appended rather than assigned (the check for a path
// lying in its own buffer cost more). What costs now: page faults on
// fresh memory, a fifth of our process's samples (perf, 20 MB: the blob,
// and each entry's path and value strings, freed once its export is
// counted); of its instructions (callgrind, 2 MB) decoding the tagged
// properties a half, the pins (read only to charge the budget) a tenth,
// ordering each export's entries a tenth, the reply 7%. Going further
// needs entries that cost no allocation each (their texts in an arena
// reused from export to export, through the decoders).
//
// The round before those (RelWithDebInfo with mimalloc, the shared 16-core
// machine at a load of 5-7; the build that began that round of speed work,
// taking turns with this one through TARNWELL_BENCH_INVOKE in the same
// hour; one run of each):
//   size    command   ours_ms before -> now   wall_ratio before -> now   cpu_ratio before -> now   peak_MB before -> now   mem_ratio now
//   100 KB  summary      21.6 ->    12.0          4.9 -> 3.4                 4.8 -> 4.9               5.4 ->   6.5          28
//   2 MB    summary        90 ->      47          6.5 -> 4.2                 7.5 -> 4.8                16 ->    18           6.9
//   20 MB   summary       674 ->     379          4.4 -> 4.4 (git 162 -> 89) 7.5 -> 5.0               119 ->   118           5.6
//   100 MB  summary     3,080 ->   1,876          7.3 -> 5.1                 8.3 -> 5.5               574 ->   486           4.8
//   100 KB  diff         18.8 ->    13.6          4.2 -> 2.2                 4.5 -> 3.5               6.0 ->   7.4          23
//   2 MB    diff          177 ->      87          9.2 -> 5.9                14.1 -> 8.0                32 ->    31           4.8
//   20 MB   diff        1,970 ->     854         12.3 -> 6.1                21.8 -> 9.3               267 ->   201           3.2
//   100 MB  diff       11,437 ->   4,777         12.8 -> 6.5                23.1 -> 11.0            1,243 ->   935           3.0
//   history (2 MB)        6.3 ->     7.6 ms against git's 3.6 -> 3.9 ms
// What made it (each step kept every reply byte for byte; instructions of
// the driver's process, callgrind, 2 MB summary / 2 MB diff, the steps in
// order): mimalloc in place of glibc's allocator (a fifth of the time:
// malloc, free and glibc's consolidation were a quarter of a call); the
// parser reading names and tags as views of the name table, one path
// buffer reused from tag to tag, a value's type told once as a kind, rows
// placed once by their hint (191 M -> 129 M / 698 M -> 572 M); the
// comparison on flat sorted vectors walked together instead of maps, rows
// ordered by merging their few out-of-place runs, pin rows merged while
// the comparison walks (the comparison alone 297 M -> 190 M); the fixed
// costs and what a command holds (below); results holding their error
// behind one pointer, the pin reader on views in one bounds check a field
// (126 M -> 100 M / 465 M -> 407 M); the package's rows as one flat vector
// (below).
// Met: the history (within 1.1 x git_ms + 10 ms); mem_ratio <= 3 for the
// 100 MB diff. Not met: the summary's and the diff's 1.5x at any size, and
// mem_ratio elsewhere (at 100 KB the process's own 5-6 MB outweigh the
// package). What costs now (perf, the 2 MB summary): our process is 72% of
// the samples and git 27%; parsing is half of ours, and page faults on the
// model's fresh memory a fifth (the model is about 4.5x the package's
// bytes: a value's path and text as strings of their own, 28,500 rows in
// the 2 MB package). Going further needs the model itself smaller: paths
// shared by prefix and values in one text arena through the parser and
// the comparison, so that a row costs a few bytes, not a few allocations.
//
// The comparison's first round, after the parser's first (every reply byte for byte the same): a block
// of rows both sides hold alike (an export's, by the path's first segment)
// is flattened once, by one side for both, the blocks dealt so that each
// side's thread flattens about half; wires sorted as numbered texts; the
// graph views' names, nodes and wires gathered beside the comparison of the
// rows; smaller steps in flattening, pin rows, payload keys and reference
// matching; work below 16,384 rows kept on one thread. Instructions of the
// driver's process (callgrind, 2 MB diff; +-2 M from run to run): 388 M ->
// 342 M, of which all but parsing and the JSON 194 M -> 151 M, and the
// comparison's on the calling thread 122 M -> 83 M. Timed at 100 MB (3 runs each, taking turns, at a load of 5-9):
// wall 4.9-5.0 s -> 4.5 s, user + system 7.6-7.9 s -> 7.0 s, peak 957-989 MB
// -> 957-959 MB; at 20 MB the bench gave ours_ms 873 -> 750 and cpu_ratio
// 10.3 -> 8.9 in one hour (single runs move by a fifth at this load).
// Tried and left out: the two sides' graph views built on two threads (the
// views' texts then freed from another thread cost mimalloc as much as the
// thread saved), the rows let go on two threads (their room came back too
// late for the graph views: peak +12% at 20 MB), the rows' texts viewed in
// place of moved (peak +18%: the package keeps its rows and the views come
// on top). Left: parsing (44% of the instructions), the graph views (22 M
// at 2 MB, a third of it building the views' own strings), the JSON (21 M),
// flattening the unshared rows, page faults on fresh memory (a fifth of
// the time; mimalloc's large OS pages cut them from 99 k to 37 k at 20 MB
// but raise the peak by a tenth).
//
// The comparison's second round (every reply byte for byte the same):
// a node whose pins both sides hold alike (one record of its key on each
// side, the same pins in the same order, no property row on its pin paths,
// nothing that could read as a fingerprint) makes no pin rows on either
// side, its rows counted unchanged at once; the pin records' lists let go
// once the rows are made; statuses, directions and change kinds written to
// the reply as the program's own texts, not looked through for escapes.
// Instructions of the driver's process (callgrind): 312 M -> 298 M at 2 MB,
// 3,006 M -> 2,904 M at 20 MB, 14,948 M -> 14,273 M at 100 MB; at 2 MB the
// pin rows 7.5 M -> 0.35 M a side and the row walk 11.4 M -> 7.9 M, for
// 2.9 M a side keying the records and 1.8 M pairing them; the JSON 20.9 M ->
// 18.7 M. Peak (6 runs each, taking turns): 203 MB -> 189-199 MB at 20 MB;
// at 100 MB 943-995 MB -> 853-980 MB (mem_ratio 2.98-3.07 -> 2.98). Wall and
// CPU at a load of 4-12 moved within the noise (the bench, two runs each:
// ours_ms 87-90 -> 75-102 at 2 MB, 658-700 -> 701-797 at 20 MB, 3,590-3,949
// -> 3,594-3,640 at 100 MB). Tried and left out: the pin-path search with
// raw byte comparisons (0.2 M). Left (2 MB): parsing 46%, flattening the
// unshared rows 37 M, the graph views 23 M (their pins' strings copied out
// of the package, which does not outlive the comparison), the JSON 19 M,
// the wires 10 M, the export keys 7 M, page faults on fresh memory.
//
// Earlier rounds, in order. Figures (RelWithDebInfo, the shared 16-core machine at a load of 4-10
// with other builds beside it; medians of 5 iterations for the summary, 3
// for the diff, 15 for the history). "before": the build that read each
// file of a side with `cat-file --filters` (and a failing read plus a
// `cat-file -e` per missing companion: seven git runs a side), measured in
// the same session with TARNWELL_BENCH_INVOKE; "now": one `cat-file --batch`
// and one `check-attr` per command.
//
//   size    command   ours_ms before -> now   git_ms   wall_ratio before -> now   cpu_ratio now  peak_MB  mem_ratio
//   100 KB  summary        45 ->     19          3.6      11.8 -> 3.4               4.5            5.9     25
//   2 MB    summary       140 ->     73           11       9.9 -> 7.2               7.8             17     6.3
//   20 MB   summary       780 ->    506           63      10.2 -> 7.9               8.4            117     5.6
//   100 MB  summary     3,467 ->  2,928          370       8.8 -> 7.8               8.8            563     5.5
//   100 KB  diff           77 ->     24          6.5      10.4 -> 4.0               3.2            6.7     21
//   2 MB    diff          282 ->    256           23      13.4 -> 11.1             13.2             31     4.9
//   20 MB   diff        2,639 ->  2,747          145      20.0 -> 19.0             23.9            245     3.9
//   100 MB  diff       15,222 -> 14,613          660      21.8 -> 22.3             26.0          1,177     3.7
//   history (3 commits of 113, one move)   6.8 -> 11.9 ms against git's 3.2 -> 7.3 ms
//
// Met: get_uasset_file_history (one `git log`; within 1.1 x git_ms + 10 ms).
// Not met: the summary's and the diff's 1.5x, and mem_ratio <= 3 (at
// 100 KB the process's own 5-6 MB outweigh the package). Reading is no
// longer what costs: the git process starts are gone (what made the small
// packages 10x), and reading the blobs is now a few percent of a call.
// What the profile (perf, the 20 MB summary) shows instead is the package
// model: parsing is 60% of the summary (tagged properties 21%, pins 15%),
// of which a third is the property map (std::map<std::string,
// std::string>: a node and a path string allocated per value, 15% to insert
// with long-prefix comparisons), and freeing the parsed package another 19%.
// In the diff (20 MB), parsing both sides is 27% and the comparison 60%
// (flattening the rows 20%, graph edges 10%, graph views 9%, pin rows 6%);
// writing the JSON is 3%. Meeting 1.5x needs a package model without an
// allocation per value (rows in flat vectors over one text arena, paths
// shared by prefix) through the parser and the whole comparison, which the
// flattening's node handles and the diff layer's map operations are built
// on. Tried and left out: the rows kept in one sorted flat vector of
// (path, value) strings instead of the map, built by one stable sort
// (callgrind, 2 MB: 209 M instructions for the summary against 206 M with
// the map, the sort costing what the inserts did; 790 M against 740 M for
// the diff, which then rebuilt the map its comparison works on).
//
// Then: each export's rows put into the map in path order, each placed by
// a hint at the one before; a decoder's own path moved into its row, not
// copied; in the diff, the old side parsed on a thread of its own while the
// new one is loaded and parsed, and the two sides flattened into rows, and
// their wire sets built, on two threads at once. Instructions (callgrind,
// repeatable on a busy machine; the threads change them little), before ->
// after the first two:
//   2 MB   summary    207 M ->  200 M (-3.4%)   diff    762 M ->  748 M (-1.9%)
//   20 MB  summary  2,042 M -> 1,926 M (-5.7%)  diff  7,871 M -> 7,665 M (-2.6%)
// One run each with TARNWELL_BENCH_INVOKE (before, after; load 4-10; git_ms
// itself varied up to 2x between the runs, so ours_ms says more than the
// ratios):
//   size    command   ours_ms before -> after   wall_ratio before -> after   cpu_ratio after  peak_MB before -> after  mem_ratio after
//   100 KB  summary        10 ->    17            3.7 -> 3.9                   4.4               5.8 ->     6.0          26
//   2 MB    summary        64 ->    65            6.9 -> 5.8                   6.4                17 ->      17          6.3
//   20 MB   summary       598 ->   558            8.6 -> 5.9                   7.3               119 ->     119          5.7
//   100 MB  summary     3,218 -> 2,907            5.1 -> 7.3                   8.1               574 ->     575          5.6
//   100 KB  diff           30 ->    16            2.9 -> 3.1                   3.9               6.8 ->     7.1          23
//   2 MB    diff          270 ->   177           10.9 -> 10.1                 15.1                31 ->      32          5.1
//   20 MB   diff        2,997 -> 1,822           11.2 -> 13.4                 20.1               262 ->     268          4.2
//   100 MB  diff       15,040 -> 10,089          22.1 -> 16.6                 23.6             1,221 ->   1,244          3.9
// The diff's wall time falls by a third; its CPU time stays, and so the
// cpu_ratio; the peak grows by 1-2% (the sides' rows rewritten at once).
// Still not met, for the reason above: an allocation or more per value
// (131,000 allocations for the 28,500 rows of the 2 MB summary) and the
// frees of all of them are a quarter of the instructions, and string
// comparisons along the maps' long shared prefixes another tenth; what is
// left to gain is the package model itself.
//
// Then, the commands' own fixed costs and what they hold: the attribute
// check runs beside the batch's start (the two git starts overlap instead
// of following each other), no command waits for a git to end before its
// reply, the package and its uexp companion are read into one buffer (no
// joined copy through the parse), a large reply goes out in blocks as it
// is written, and the parsed model (the summary's package, the diff's
// comparison) is freed only after the reply is out: by the reply's
// receiver in the window, never in the driver, which ends. Both builds
// with mimalloc, one run each with TARNWELL_BENCH_INVOKE (before, after;
// load 3-8):
//   size    command   ours_ms before -> after   wall_ratio before -> after   peak_MB before -> after
//   100 KB  summary      18.4 ->  12.8             5.3 -> 4.2                  6.6 ->   6.9
//   2 MB    summary      66.3 ->  63.6             4.8 -> 5.9 (git_ms 14 -> 11) 18.8 ->  18.6
//   20 MB   summary       525 ->   385             6.2 -> 4.5                  111 ->   111
//   100 KB  diff         17.9 ->  16.2             3.4 -> 2.9                  8.0 ->   7.7
//   2 MB    diff          153 ->   143             9.0 -> 7.3                   36 ->    34
//   20 MB   diff        1,389 -> 1,437             8.4 -> 10.6 (git_ms 184 -> 134) 214 -> 216
// Instructions of the driver's process (callgrind), before -> after:
// 2 MB summary 191.3 M -> 187.7 M (-1.9%; with glibc's allocator 224.4 M ->
// 206.8 M, -7.8%, where freeing the package cost more), 20 MB summary
// 1,830.7 M -> 1,794.8 M (-2.0%), 2 MB diff 697.9 M
// -> 696.1 M (the packages are freed inside the comparison). The peak is
// the parsed model, not what the command holds beside it: at 2 MB the
// heap's peak is 11.9 MB during the parse, the side's 2.1 MB bytes and a
// model of 9.7 MB; the reply (0.6 MB) is written after both bytes are
// freed. So mem_ratio stays 5-7 (2-20 MB; at 100 KB the process's own
// 5-6 MB outweigh the package) until the model is smaller.
//
// Then, the reply's strings: a text with nothing to escape (most names,
// paths and values) is scanned once, 16 bytes at a time, and copied in one
// append, its bytes past ASCII checked as UTF-8 from the first of them; only
// texts with a byte to escape take the escaping copy. The summary writes a
// value within the length limit as it stands instead of through
// truncate_text's copy. Instructions of the driver's process (callgrind,
// same replies byte for byte), before -> after:
//   2 MB   summary    126.6 M ->  122.9 M (-3.0%; writing the reply 8.4 M -> 4.7 M)
//   20 MB  summary  1,179.2 M -> 1,175.5 M (the reply is the same 6,000 rows at every size)
//   2 MB   diff       457.8 M ->  452.6 M (-1.1%; writing the reply 26.2 M -> 20.9 M)
// In wall time that is within this machine's noise (2 MB summary, medians
// of three runs of 5 iterations at a load of 6-10: 46.0 -> 45.0 ms).
//
// peak_MB is the measured process's own: it is started from a small
// process forked before main (support/child_usage.cpp). Before, a forked
// child was charged the benchmark's heap at the fork, so a row right after
// a fixture was generated in the same run showed the benchmark's memory:
// the 100 KB diff after generating the 20 MB fixture, 43.0 MB before,
// 7.8 MB now (7.7 MB with the fixtures cached).
//
// Then, the package's rows as one flat vector sorted by path instead of a
// std::map: each export's rows ordered by the near-order merge, the runs
// of the exports (each under its own key, so their ranges are apart) put
// in key order by moving each row once, all rows sorted together only
// where a forged name makes two runs overlap; the diff takes the vector's
// strings as they lie instead of extracting every node. Same replies byte
// for byte; instructions of the driver's process (callgrind), before ->
// after:
//   2 MB   summary     96.4 M ->   94.0 M (-2.5%)   diff    407.3 M ->  387.9 M (-4.8%)
//   20 MB  summary    911.9 M ->  897.7 M (-1.6%)   diff  4,022.4 M -> 3,855.7 M (-4.1%)
// What the rows still cost the 2 MB summary: ordering each export's rows
// 11 M, putting the runs in key order 4.5 M. Heap peak (heaptrack, glibc's
// allocator; the diff's varies with its two threads): 2 MB summary 10.68 ->
// 10.23 MB, 2 MB diff 20.1-21.1 -> 19.8-20.3 MB. With mimalloc, peak_MB of
// the diff 34.2 -> 30.6 (2 MB) and 232 -> 208 (20 MB). Wall and CPU
// time (medians of 15-21 runs taking turns, load 3-7): the 2 MB summary
// 49.0 -> 46.5 ms, the 20 MB one 356 -> 374 ms (+2-5%: perf puts 5% in
// moving the rows into key order, in place, a cache miss a row, and 6% in
// the vector's growth, fresh pages each time), the 2 MB diff 98 -> 75 ms,
// the 20 MB one 907 -> 828 ms. Tried and left out: each export's run kept
// in a vector of its own and the runs moved into one vector of the exact
// size at the end (instructions -6% against -2.5% for the 2 MB summary,
// the 20 MB one 336 -> 328 ms), since both copies of the rows are held
// while the runs are moved: peak_MB of the summary 18.7 -> 19.9 (2 MB) and
// 110 -> 122 (20 MB), of the 20 MB diff 231 -> 234.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/child_usage.hpp"
#include "support/git_bench_repos.hpp"
#include "support/graph_package.hpp"
#include "support/package_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tw::test;
using tw::bench::Argv;
using tw::bench::Figures;

// One revision of the package; `edited` changes a few exports.
std::string generate(std::size_t kilobytes, bool edited) {
  tw::test::GraphPackageShape shape;
  shape.target_bytes = kilobytes << 10;
  shape.edit_every = std::max<std::size_t>(7, shape.target_bytes / (1200 * 64));
  shape.edit_at = 3;
  shape.y_shift_of_edited = 16;
  shape.comment_dots = 60;
  shape.script_bytes = 1024;
  // The pin layout of the package's engine, as a real one is saved.
  shape.pin_layout = PinLayoutDesc::ue5();
  return tw::test::graph_package(shape, edited);
}

struct Fixture {
  std::string repo;
  std::size_t side_bytes = 0;
};

// Revisions: "first" (added), "second" (edited), then a hundred commits of
// other files, the move to Content/Maps and ten more.
const Fixture& fixture(std::size_t kilobytes) {
  static std::map<std::size_t, Fixture> made;
  auto it = made.find(kilobytes);
  if (it != made.end()) return it->second;
  Fixture fx;
  fx.repo = tw::bench::cached_repo("asset-commands-v2-" + std::to_string(kilobytes) + "kb", [&](const std::string& d) {
    std::string s;
    long when = 1600000000, mark = 0;
    tw::bench::add_commit_header(s, "refs/heads/main", ++mark, ++when, "add\n");
    tw::bench::add_blob(s, "Content/Hero.uasset", generate(kilobytes, false));
    s += "reset refs/tags/first\nfrom :" + std::to_string(mark) + "\n\n";
    tw::bench::add_commit_header(s, "refs/heads/main", ++mark, ++when, "edit\n");
    s += "from :" + std::to_string(mark - 1) + "\n";
    tw::bench::add_blob(s, "Content/Hero.uasset", generate(kilobytes, true));
    s += "reset refs/tags/second\nfrom :" + std::to_string(mark) + "\n\n";
    for (int i = 0; i < 110; ++i) {
      tw::bench::add_commit_header(s, "refs/heads/main", ++mark, ++when, "other " + std::to_string(i) + "\n");
      s += "from :" + std::to_string(mark - 1) + "\n";
      if (i == 100) s += "R Content/Hero.uasset Content/Maps/Hero.uasset\n";
      tw::bench::add_blob(s, "Source/f" + std::to_string(i % 13) + ".cpp", "int v = " + std::to_string(i) + ";\n");
    }
    tw::bench::fast_import(d, s);
  });
  fx.side_bytes = static_cast<std::size_t>(fs::file_size(fs::path(fx.repo) / "Content/Maps/Hero.uasset"));
  return made.emplace(kilobytes, fx).first->second;
}

void side_by_side(benchmark::State& state, const std::string& name, const std::string& args,
                  const std::vector<Argv>& bare, double sides_mb) {
  const char* other = std::getenv("TARNWELL_BENCH_INVOKE");
  const Argv ours = {other && *other ? other : TARNWELL_INVOKE_PATH, name, args};
  const Figures o = tw::bench::take_turns(state, ours, bare, {"LC_ALL=C", "LANG=C"}).ours;
  const double reply_mb = static_cast<double>(o.out_bytes) / (1 << 20);
  state.counters["sides_MB"] = sides_mb;
  state.counters["reply_MB"] = reply_mb;
  state.counters["peak_MB"] = o.peak_mb;
  state.counters["mem_ratio"] = o.peak_mb / (sides_mb + reply_mb);
}

Argv cat_file(const std::string& repo, const std::string& object) {
  return {"git", "-C", repo, "cat-file", "blob", object};
}

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void BM_Summary(benchmark::State& state) {
  const Fixture& fx = fixture(static_cast<std::size_t>(state.range(0)));
  side_by_side(state, "uasset_summary",
               "{\"repoPath\":\"" + fx.repo + "\",\"filePath\":\"Content/Hero.uasset\",\"rev\":\"second\"}",
               {cat_file(fx.repo, "second:Content/Hero.uasset")}, megabytes(fx.side_bytes));
}

void BM_Diff(benchmark::State& state) {
  const Fixture& fx = fixture(static_cast<std::size_t>(state.range(0)));
  side_by_side(state, "uasset_diff",
               "{\"repoPath\":\"" + fx.repo +
                   "\",\"filePath\":\"Content/Hero.uasset\",\"oldRev\":\"first\",\"newRev\":\"second\"}",
               {cat_file(fx.repo, "first:Content/Hero.uasset"), cat_file(fx.repo, "second:Content/Hero.uasset")},
               megabytes(2 * fx.side_bytes));
}

void BM_History(benchmark::State& state) {
  const Fixture& fx = fixture(static_cast<std::size_t>(state.range(0)));
  side_by_side(state, "get_uasset_file_history",
               "{\"repoPath\":\"" + fx.repo + "\",\"filePath\":\"Content/Maps/Hero.uasset\"}",
               {{"git", "-C", fx.repo, "log", "--follow", "-z", "--name-only",
                 "--format=%H%x00%h%x00%an%x00%aI%x00%s", "-n", "50", "--", "Content/Maps/Hero.uasset"}},
               0);
}

#define SIZES Arg(100)->Arg(2048)->Arg(20480)->Arg(102400)
BENCHMARK(BM_Summary)->SIZES->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Diff)->SIZES->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_History)->Arg(2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
