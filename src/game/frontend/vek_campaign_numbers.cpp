/*
 * Gives the campaign position its storage; both numbers start at zero.
 */
#include "game/frontend/vek_campaign_numbers.h"

uint8_t currentbattle;
uint8_t currentmission;
