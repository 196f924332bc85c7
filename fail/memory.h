// Memory that runs out ends the run with the fatal report "Out of memory",
// whichever allocation failed. A reserve kept from the start is given up for
// the report; should the report need more than that, its last resort shows
// the report line, closes the files and ends the run without asking for any.
#pragma once

// Keeps the reserve and takes over the failure of every allocation; called
// first of all. A run that cannot have the reserve does not start: it writes
// "Out of memory" between two line ends and exits with kExitFatal.
void KeepMemoryReserve();

// While the probe looks, memory that runs out is reported in its module.
void ReportMemoryInProbe(bool inProbe);
