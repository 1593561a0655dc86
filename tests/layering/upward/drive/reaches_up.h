// A drive-layer header that reaches up into the application: the layering check refuses it.
#pragma once
#include "app/program.h"
