#include "semdisplay/semdisplay.h"
