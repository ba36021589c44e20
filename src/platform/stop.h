// How a run is stopped. While a stop_handling lives, SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGPIPE (a console write that meets a closed pipe included; on
// Windows: Ctrl+C, Ctrl+Break, the console closing) remove the temporary files of
// the outputs being written (platform/output_file.h), tell the report set with
// report_on_stop (but after SIGPIPE), then end the process as the signal would
// have; afterwards they act as before. A signal the process was started ignoring
// stays ignored. SIGXFSZ is ignored meanwhile, so a write past the file size limit
// fails as a full disk does.
#ifndef PENDROLO_PLATFORM_STOP_H_
#define PENDROLO_PLATFORM_STOP_H_

// Make one before the first output and before any other thread is started.
class stop_handling {
 public:
  stop_handling();
  ~stop_handling();
  stop_handling(const stop_handling&) = delete;
  stop_handling& operator=(const stop_handling&) = delete;
};

// What a stop tells before the run ends, or nothing when `report` is null. The
// report runs on the thread that takes the stop once no output can take its name
// any more, must not wait long, and returns false when it let go of a console
// write.
void report_on_stop(bool (*report)(void* context), void* context);

// Whether the output begun for argument `argument` of the run has taken its name:
// noted in the same step as the move, as far as a stop can tell. For the report,
// which runs once no move is under way; an argument's output once in place stays
// noted for the rest of the process.
bool argument_in_place(int argument);

#endif
