#include "ozmel/gamesnd.h"

OzmelEngine* oz = nullptr;
