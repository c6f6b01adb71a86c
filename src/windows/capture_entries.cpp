// REXX entries of event capture.
#include "frame/entry.h"
#include "windows/capture.h"

// A capture that could not start answers "1".
KORVAN_FUNCTION(starteventscapture, {.min_args = 1, .max_args = 1}) {
  return windows::StartEventsCapture(args[0]);
}

KORVAN_FUNCTION(stopeventscapture, {.min_args = 0, .max_args = 0}) {
  windows::StopEventsCapture();
  return "0";
}

// Answers "0" whether or not a line was cut, since RemoveLastEvent reports nothing back.
KORVAN_FUNCTION(removelastevent, {.min_args = 1, .max_args = 1}) {
  windows::RemoveLastEvent(args[0]);
  return "0";
}
