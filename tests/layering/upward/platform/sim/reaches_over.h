// A simulated platform service that reaches into the simulated PC: the layering check refuses it.
#pragma once
#include "hosts/sim/sim_machine.h"
