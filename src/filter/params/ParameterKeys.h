#pragma once
// Parameter keys: four ASCII characters packed into a signed 32-bit int, the first character in
// the most significant byte ('FiMO' = 0x46694D4F). Maps iterate keys in ascending integer order.
//
// C++ multi-character literals would give the same values with GCC, but they are
// implementation-defined and warn, so every code of the system is spelled through MakeKey.
//
// The product's keys are described in the parameter table (ParameterTable.cpp): the readable
// name beside each code, its type, default, range, control and enabling rules.

#include <QString>
#include <cstdint>

constexpr int MakeKey(const char (&code)[5])
{
    return static_cast<int>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

// The four characters of a key ("FiMO"); bytes outside printable ASCII are written as '?'.
QString KeyToText(int key);

namespace Keys {

// Groups of the parameter type registry and the two filter modes ('FiMO' values).
inline constexpr int FrameworkGroup = 0;
inline constexpr int FMAF = MakeKey("FMAF");  // keys used by every filter mode
inline constexpr int l4cf = MakeKey("l4cf");  // colour film
inline constexpr int l4bw = MakeKey("l4bw");  // black and white

// Framework keys.
inline constexpr int NLnl = MakeKey("NLnl");  // output on a new layer requested
inline constexpr int Intn = MakeKey("Intn");  // output intensity (never enabled in this product)
inline constexpr int TWsf = MakeKey("TWsf");  // suppress final rendering
inline constexpr int SEna = MakeKey("SEna");  // preset name
inline constexpr int SEca = MakeKey("SEca");  // preset category
inline constexpr int SEde = MakeKey("SEde");  // preset description
inline constexpr int SEus = MakeKey("SEus");  // preset lives in the user folder
inline constexpr int SEmo = MakeKey("SEmo");  // parameters changed since the preset was loaded
inline constexpr int SEls = MakeKey("SEls");  // per-locale preset names
inline constexpr int SElc = MakeKey("SElc");  // per-locale categories
inline constexpr int SEld = MakeKey("SEld");  // per-locale descriptions
inline constexpr int RndS = MakeKey("RndS");  // random seed

// Filter-wide product keys.
inline constexpr int FiMO = MakeKey("FiMO");
inline constexpr int FUsC = MakeKey("FUsC");
inline constexpr int OvIn = MakeKey("OvIn");

// Per-tab preset references.
inline constexpr int PRfo = MakeKey("PRfo");
inline constexpr int PRgr = MakeKey("PRgr");
inline constexpr int PRto = MakeKey("PRto");
inline constexpr int PRvi = MakeKey("PRvi");
inline constexpr int PRcf = MakeKey("PRcf");
inline constexpr int PRsa = MakeKey("PRsa");
inline constexpr int PRir = MakeKey("PRir");
inline constexpr int PRcz = MakeKey("PRcz");
inline constexpr int PRcc = MakeKey("PRcc");
inline constexpr int PRtx = MakeKey("PRtx");

// Focus, colour filter, master saturation, film strips.
inline constexpr int CFbo = MakeKey("CFbo");
inline constexpr int CFbr = MakeKey("CFbr");
inline constexpr int CFlb = MakeKey("CFlb");
inline constexpr int CFsa = MakeKey("CFsa");
inline constexpr int CFsr = MakeKey("CFsr");
inline constexpr int CFst = MakeKey("CFst");
inline constexpr int CFsl = MakeKey("CFsl");
inline constexpr int CFwc = MakeKey("CFwc");
inline constexpr int CFco = MakeKey("CFco");
inline constexpr int CFfc = MakeKey("CFfc");
inline constexpr int CFfd = MakeKey("CFfd");
inline constexpr int CFwa = MakeKey("CFwa");
inline constexpr int CFpb = MakeKey("CFpb");
inline constexpr int CFsb = MakeKey("CFsb");
inline constexpr int CFs1 = MakeKey("CFs1");
inline constexpr int CFs2 = MakeKey("CFs2");
inline constexpr int CFs3 = MakeKey("CFs3");
inline constexpr int CFd1 = MakeKey("CFd1");
inline constexpr int CFd2 = MakeKey("CFd2");
inline constexpr int CFd3 = MakeKey("CFd3");
inline constexpr int CFr1 = MakeKey("CFr1");
inline constexpr int CFr2 = MakeKey("CFr2");
inline constexpr int CFr3 = MakeKey("CFr3");
inline constexpr int CFy1 = MakeKey("CFy1");
inline constexpr int CFy2 = MakeKey("CFy2");
inline constexpr int CFy3 = MakeKey("CFy3");
inline constexpr int CFg1 = MakeKey("CFg1");
inline constexpr int CFg2 = MakeKey("CFg2");
inline constexpr int CFg3 = MakeKey("CFg3");
inline constexpr int CFc1 = MakeKey("CFc1");
inline constexpr int CFc2 = MakeKey("CFc2");
inline constexpr int CFc3 = MakeKey("CFc3");
inline constexpr int CFb1 = MakeKey("CFb1");
inline constexpr int CFb2 = MakeKey("CFb2");
inline constexpr int CFb3 = MakeKey("CFb3");
inline constexpr int CFm1 = MakeKey("CFm1");
inline constexpr int CFm2 = MakeKey("CFm2");
inline constexpr int CFm3 = MakeKey("CFm3");

// Grain, with the values of 'CGff' (film format) and 'CGcs' (colour system).
inline constexpr int CGst = MakeKey("CGst");
inline constexpr int CGsh = MakeKey("CGsh");
inline constexpr int CGmi = MakeKey("CGmi");
inline constexpr int CGhi = MakeKey("CGhi");
inline constexpr int CGgo = MakeKey("CGgo");
inline constexpr int CGau = MakeKey("CGau");
inline constexpr int CGff = MakeKey("CGff");
inline constexpr int CGsr = MakeKey("CGsr");
inline constexpr int CGsa = MakeKey("CGsa");
inline constexpr int CGgc = MakeKey("CGgc");
inline constexpr int CGcs = MakeKey("CGcs");
inline constexpr int fiF1 = MakeKey("fiF1");  // 135 (24x36mm)
inline constexpr int fiF2 = MakeKey("fiF2");  // 120 (56mm tall)
inline constexpr int fiF3 = MakeKey("fiF3");  // 4x5 inches
inline constexpr int CGad = MakeKey("CGad");  // additive
inline constexpr int CGsu = MakeKey("CGsu");  // subtractive

// Tone curve, one text per channel.
inline constexpr int CErg = MakeKey("CErg");
inline constexpr int CEre = MakeKey("CEre");
inline constexpr int CEgr = MakeKey("CEgr");
inline constexpr int CEbl = MakeKey("CEbl");

// Vignette.
inline constexpr int LVva = MakeKey("LVva");
inline constexpr int LVvs = MakeKey("LVvs");
inline constexpr int LVrn = MakeKey("LVrn");
inline constexpr int LVvf = MakeKey("LVvf");
inline constexpr int LVda = MakeKey("LVda");
inline constexpr int LVds = MakeKey("LVds");
inline constexpr int LVce = MakeKey("LVce");

// Saturation by hue and tone (colour film only).
inline constexpr int CSbr = MakeKey("CSbr");
inline constexpr int CSby = MakeKey("CSby");
inline constexpr int CSbg = MakeKey("CSbg");
inline constexpr int CSbc = MakeKey("CSbc");
inline constexpr int CSbb = MakeKey("CSbb");
inline constexpr int CSbm = MakeKey("CSbm");
inline constexpr int CSsh = MakeKey("CSsh");
inline constexpr int CSmi = MakeKey("CSmi");
inline constexpr int CShi = MakeKey("CShi");

// Infrared.
inline constexpr int IRco = MakeKey("IRco");
inline constexpr int IRho = MakeKey("IRho");
inline constexpr int IRhg = MakeKey("IRhg");

// Push processing, split toning inks, grey conversion.
inline constexpr int BWpu = MakeKey("BWpu");
inline constexpr int BW1c = MakeKey("BW1c");
inline constexpr int BW1s = MakeKey("BW1s");
inline constexpr int BW1p = MakeKey("BW1p");
inline constexpr int BW2c = MakeKey("BW2c");
inline constexpr int BW2s = MakeKey("BW2s");
inline constexpr int BW2p = MakeKey("BW2p");
inline constexpr int BWcc = MakeKey("BWcc");

// Textures.
inline constexpr int TLcp = MakeKey("TLcp");
inline constexpr int TLop = MakeKey("TLop");
inline constexpr int TLpr = MakeKey("TLpr");
inline constexpr int TBLy = MakeKey("TBLy");  // border layer
inline constexpr int TDLy = MakeKey("TDLy");  // dust and scratches layer
inline constexpr int TLLy = MakeKey("TLLy");  // light leak layer
inline constexpr int TxMO = MakeKey("TxMO");
inline constexpr int LLly = MakeKey("LLly");  // previous version: all layers as one set text

}  // namespace Keys
