/* Compiled as C: the host interface headers must stay plain C. */
#include "platform/hostapi/FilterRecord.h"
#include "platform/hostapi/HostSuites.h"
#include "platform/hostapi/PluginServices.h"

size_t lumi_c_sizeof_color_services_info(void) { return sizeof(ColorServicesInfo); }

int lumi_c_fourcc_plip(void) { return kPropPlayingBack == LUMI_FOURCC('p', 'l', 'i', 'p'); }
