// The training course.
#pragma once

// Updates the course display of a training flight.
void gate_updatecourseprogress(void);
