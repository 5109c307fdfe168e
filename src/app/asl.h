// The frontend module set: the classic library's modules the frontend runs on,
// created and destroyed in one fixed order. The frontend's shell opens it once.
#pragma once

// Creates the modules for the frontend profile. When the display cannot be set up or
// the surface module cannot be created, library error 12 is set instead; the caller
// checks the library error.
void asl_Open_ASL(void);
// Destroys the modules in the reverse order of creation.
void asl_Close_ASL(void);
// The library's bail function: destroys the modules, then closes the frontend's
// sound. Result 1.
int asl_Case_Bail(void);
