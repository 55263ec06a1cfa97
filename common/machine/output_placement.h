// Outputs are written beside their target under a temporary name and renamed into place only
// when the writer rule (host/writer_rule.h) has checked the target against every file the
// run opened, so that no output ever truncates or replaces a file before the run knows what
// it reads, whatever order the run opens its files in.
//
//   TemporaryFile temporary = create_temporary_beside("out/rec.png", true, "rec.png");
//   ... write temporary.fd ...
//   name_temporary(temporary, "out/rec.png", "rec.png");          // an unnamed one gets a name
//   const std::string why = put_in_place(temporary.path, "out/rec.png", "--image", true, "rec.png");
//   // why: "" (rec.png is the new file now) or "it is the recording recap shows"
//
// A stream (the trace, the numbers behind the picture) waits under its temporary name until
// the run's inputs are all open (place_waiting_outputs: a live program's port is open) or
// the run ends; a recording is put in place at once, after its dialogue, so that the named
// file holds every second of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace dsp {

struct TemporaryFile {
    int fd = -1;
    std::string path;  // "" while the file has no name (a crash then leaves nothing)
};

// The file that writing to path would reach: through its symbolic links when follow_links,
// else the name itself. A Fault naming name when it is there and is no regular file (nor,
// unfollowed, a link), or the rule already knows it for a file of the run. mode is what
// the new file gets: the old one's permissions, or those a newly created file would get.
std::string checked_output_target(const std::string& path, const std::string& name, std::string_view writer,
                                  bool follow_links, mode_t& mode);

// A new file in the target's folder, mode 0600 until the caller sets it. unnamed: no name
// at all where the file system offers that (O_TMPFILE), else ".BASE.partial-PID-XXXXXX",
// recognisable as this suite's by name, owner and a process id that no longer runs.
TemporaryFile create_temporary_beside(const std::string& target, bool unnamed, const std::string& name);
// Gives an unnamed temporary its ".partial-" name beside the target (nothing when it has one).
void name_temporary(TemporaryFile& file, const std::string& target, const std::string& name);
// Removes the temporaries of target that runs of this user left behind when they were
// killed: the process of the name is gone and the file is a regular file of this user.
void remove_stale_temporaries(const std::string& target);

// Why writer may not put a file over target ("it is the recording recap shows", "it is not
// a regular file (a pipe)"); "" when it may. follow_links: the target is the file a link
// names, else the name itself is replaced (a link included).
std::string placement_refusal(std::string_view writer, const std::string& target, bool follow_links);
// Checks and renames temporary over target; "" once it is there, else the refusal's words
// and the temporary stays as it is.
// A rename that fails is a Fault naming name.
std::string put_in_place(const std::string& temporary, const std::string& target, std::string_view writer,
                         bool follow_links, const std::string& name);

// Puts the folder's names on the disk, so that a power cut keeps a file put in place under its
// new name; only a hint where the folder cannot be synced.
void sync_folder_of(const std::string& target);

// True once the run's inputs are all open: a stream created from then on goes in place at once.
bool run_inputs_known();
// A stream written at temporary that goes to target when the run's inputs are all open.
void wait_for_run_inputs(const std::string& temporary, const std::string& target, std::string_view writer,
                         const std::string& name);
// The run's inputs are all open: every waiting stream is put in place or refused (its bytes
// stay under the temporary name, which the refusal names).
void place_waiting_outputs();
// True while the stream written at temporary waits for its place.
bool still_waiting(const std::string& temporary);
// For the stream written at temporary: the refusal's words, once, when it was refused
// ("cannot write rec.dat: it is ...; what was written is kept in .rec.dat.partial-..."); "".
std::string take_placement_refusal(const std::string& temporary);
// The refusals not taken by their writers, each "WRITER: cannot write ...", once.
std::vector<std::string> take_untold_placement_refusals();
// Forgets the waiting streams (a new run in the same process).
void forget_waiting_outputs();

}  // namespace dsp
