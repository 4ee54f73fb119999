// The semaphore display of option G: one circle per process, small circles for
// the semaphores each holds, drawn through the platform's raster layer.
#pragma once
