// Combat orders and target selection: the target searches over a mission order's target
// sets, the attacker limit, and the combat order functions (fighter weapons, gunners,
// missile defence, target scans, covering the leader, escorts). All work on `craftptr`
// and the AI context. Every search returns a handle or -1; "nearest" is strictly
// nearer than the best so far (ties keep the first found, craft before statics), the
// best starting at the largest u32. Main thread only.
#pragma once

#include <cstdint>

extern const int32_t frwdgunnerranges[3];
extern const uint8_t frwdgunnerbursts[3];
// The aimed weapon's position for a gunner search (turrets, launchers, mine guns).
extern int32_t shooterx, shootery, shooterz;
// The group of the object the last paifight_searchforclosestingroup found.
extern uint8_t escortfg;

enum : uint8_t {
    PAIFIGHT_FLAG_ATTACKERS = 0x01,   // attacker limit
    PAIFIGHT_FLAG_AREA = 0x04,        // combat area
    PAIFIGHT_FLAG_WITHIN = 0x10,      // within 0x10000 inclusive (attacker search)
    PAIFIGHT_FLAG_REFERENCE = 0x20,   // distances from the context's reference point
};

int32_t paifight_findtargetingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);
int32_t paifight_findescorterofgroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);
int32_t paifight_findattackedtargetingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2,
                                           uint16_t value2);
int32_t paifight_findgunnertargetingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2,
                                         uint16_t value2);
int32_t paifight_searchforclosestingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2,
                                         uint16_t value2);
uint16_t paifight_futuretargets(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);
// The search over set B of order k of the context's group, then set A.
int32_t paifight_checkfortargets(uint16_t k);
int32_t paifight_checkforescortertargets(uint16_t k);
int32_t paifight_checkforattackedtargets(uint16_t k);
uint16_t paifight_checkforfuturetargets(uint16_t k);
// 1 when one more craft may attack `handle`.
uint16_t paifight_countattackers(uint16_t handle);
// 1 when order k has a target again (order switching).
uint16_t paifight_scanfortargetswitch(uint16_t k);
// 1 while order k still has a target (order completion).
uint16_t paifight_scanfortargetsallgone(uint16_t k);
// A random hull component of the craft in `slot` to aim warheads at; 0 when none.
uint16_t paifight_gethullcomponent(uint16_t slot);

uint16_t paifight_fightershootorder(void);      // 5
uint16_t paifight_gunnerselfdefenseorder(void); // 6
uint16_t paifight_gunneroffenseorder(void);     // 7
uint16_t paifight_missiledefenseorder(void);    // 8
uint16_t paifight_scanfortargetorder(void);     // 9
uint16_t paifight_coverleaderorder(void);       // 13
uint16_t paifight_followleadatkorder(void);     // 14
uint16_t paifight_checkescortorder(void);       // 18
uint16_t paifight_escorttargetorder(void);      // 23
