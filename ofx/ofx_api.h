// The OpenFX image-effect interface as this plug-in uses it: the entry
// records, the suites it fetches, and the names and values of the actions,
// properties and statuses it reads or writes. Written for this plug-in from
// the published facts of the standard (version 1.4): names, values and
// record layouts are what every host agrees on; nothing else of the
// standard's own headers is needed.
//
// Suites are tables of plain C function pointers in the standard's order;
// entries this plug-in never calls are declared with their real signatures
// all the same, since only the order and the pointer size place the ones it
// does call. The simulated host of the tests fills the same tables, so one
// wrong entry here would show up as a host that cannot drive the plug-in.
#pragma once

#include <stddef.h>  // not <cstddef>: the header stays valid C

#ifdef __cplusplus
extern "C" {
#endif

// --- Basic types ----------------------------------------------------------

typedef int OfxStatus;
// Time is a double, so a time between whole frames can be asked for. Render reads kOfxPropTime as
// a double and passes it unchanged to ReadParams and clipGetImage.
typedef double OfxTime;
// Each handle points to a struct that is declared but never defined, so the plug-in can only hand
// handles back to the host. The distinct struct tags keep one kind of handle from passing as
// another without a cast, as MainEntry's cast of its void* handle shows.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

// x2 and y2 lie one past the last column and row. Render builds its Rect from four bound ints in
// this order and takes x2 - x1 as the width, so bounds {0, 0, 1920, 1080} hold 1920 by 1080
// pixels, and x1 == x2 means an empty image.
typedef struct OfxRectI {
  int x1, y1, x2, y2;
} OfxRectI;

// The double counterpart, used for regions: clipGetImage takes one and clipGetRegionOfDefinition
// fills one.
typedef struct OfxRectD {
  double x1, y1, x2, y2;
} OfxRectD;

// The frame range that paramCopy takes.
typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;

// --- Statuses ---------------------------------------------------------------

enum {
  // MainEntry treats only kOfxStatOK and kOfxStatReplyDefault as success. Any other status
  // returned for a non-null effect handle is followed by a Report of the failure.
  kOfxStatOK = 0,
  kOfxStatFailed = 1,
  kOfxStatErrFatal = 2,
  kOfxStatErrUnknown = 3,
  kOfxStatErrMissingHostFeature = 4,
  kOfxStatErrUnsupported = 5,
  kOfxStatErrExists = 6,
  kOfxStatErrFormat = 7,
  // MainEntry answers a std::bad_alloc thrown inside any action with this status. Render also
  // returns it when the wipe unit reports kErrOutOfMemory.
  kOfxStatErrMemory = 8,
  kOfxStatErrBadHandle = 9,
  kOfxStatErrBadIndex = 10,
  kOfxStatErrValue = 11,
  kOfxStatReplyYes = 12,
  kOfxStatReplyNo = 13,
  // Dispatch returns this for any action name it does not match, telling the host to do its own
  // default. Unlike the other non-OK statuses, it triggers no report.
  kOfxStatReplyDefault = 14,
};

// --- The plug-in record and the host record ---------------------------------

typedef struct OfxHost {
  // The host's own property set, passed back as the first argument of fetchSuite.
  OfxPropertySetHandle host;
  // Returns the suite table for a name and version, or null when the host lacks it. MainEntry
  // fetches the suites afresh on every call and fails the action whenever Suites::Fetch fails.
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

// This is a function type, not a pointer type, so OfxPlugin stores an OfxPluginEntryPoint*. The
// handle is void* because its meaning depends on the action.
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// Hosts reach this record through OfxGetPlugin. plugin.cpp fills it positionally, so the field
// order must stay the standard's.
typedef struct OfxPlugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // The host calls this with its record before any action. SetHost keeps it in an atomic pointer
  // that MainEntry loads on every call.
  void (*setHost)(OfxHost* host);
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

// --- Suites -------------------------------------------------------------------

#define kOfxPropertySuite "OfxPropertySuite"
// Each getter and setter has a single-value form taking an index and an N form taking a count.
// Render reads bounds and the render window as four ints and the render scale as two doubles.
typedef struct OfxPropertySuiteV1 {
  OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                             const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int value);
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           const int* value);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void** value);
  // The string returned belongs to the host; the plug-in copies it only to build failure messages.
  OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                             char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              double* value);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
  // Reports how many values a property holds, which is the limit for the index and count of the
  // calls above.
  OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

#define kOfxImageEffectSuite "OfxImageEffectSuite"
typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                          OfxPropertySetHandle* propertySet);
  // Fills both the clip and its property set. Render keeps the property set of whichever clip it
  // asked for last, which is why the clip behind comes last, just before IsConnected reads that
  // set.
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  // Render passes a null region. Every image handle obtained here must go back through
  // clipReleaseImage, which Image's destructor does whenever it holds a non-null handle.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  // Returns a plain int, not a status.
  int (*abort)(OfxImageEffectHandle imageEffect);
  // Memory allocated here is locked to get a pointer, unlocked, and freed with imageMemoryFree.
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

#define kOfxParameterSuite "OfxParameterSuite"
// The get and set entries are variadic, so the pointer type passed after the fixed arguments must
// match the parameter's type exactly; the compiler cannot check it.
typedef struct OfxParameterSuiteV1 {
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  // Doubles come back through a double*, choices and booleans through an int*.
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  // paramEditBegin and paramEditEnd bracket a group of set calls so the host can treat them as one
  // edit.
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

#define kOfxMessageSuite "OfxMessageSuite"
typedef struct OfxMessageSuiteV1 {
  // The format is printf-style, followed by its arguments. The messageType takes values such as
  // kOfxMessageError.
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                       const char* format, ...);
} OfxMessageSuiteV1;

// --- Actions ------------------------------------------------------------------

#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionUnload "OfxActionUnload"
// Dispatch answers this and every action below only with a non-null effect handle. Load and Unload
// succeed without one.
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"

// --- Contexts, clips and the transition parameter -----------------------------

#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
// A context name reaches the plug-in in the inArgs of DescribeInContext. Render maps the
// instance's context to clip names through ClipsOf.
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectSimpleSourceClipName "Source"
// The clip every context has. Render fetches its image and writes into it.
#define kOfxImageEffectOutputClipName "Output"
#define kOfxImageEffectTransitionSourceFromClipName "SourceFrom"
#define kOfxImageEffectTransitionSourceToClipName "SourceTo"
// A parameter that the host itself supplies in the transition context.
#define kOfxImageEffectTransitionParamName "Transition"

// --- Property names -----------------------------------------------------------

#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
// The slot in an effect's property set where a plug-in may keep a pointer of its own between
// actions.
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropTime "OfxPropTime"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
// The value lacks the word Supports that the macro name has. Hosts look properties up by the
// value.
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
// Image::Fetch treats an image as premultiplied only when this reads kOfxImagePreMultiplied. A
// missing property, or any other value, means straight.
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
// Two doubles, x then y. Render passes only the x scale on to ReadParams.
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
// Four ints in OfxRectI order. Render draws only where the window meets the output's bounds, and
// returns success at once when they do not meet.
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
// The address of pixel (x1, y1) of the bounds. Image::At steps from it by row bytes per row and by
// the pixel size per column.
#define kOfxImagePropData "OfxImagePropData"
// Four ints. Image::Fetch rejects a negative width or height and any side longer than
// kMostPixelsPerSide.
#define kOfxImagePropBounds "OfxImagePropBounds"
// May be negative. Image::Fetch accepts either sign as long as the magnitude covers one row: the
// width times the depth's pixel size.
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"

// --- Property values ----------------------------------------------------------

#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
// The only components Image::Fetch accepts; any other value fails the render with a message naming
// it.
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
// ParseDepth maps these three to the engine's 8-bit, 16-bit and float depths. Render also requires
// every clip it reads to have the output's depth.
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageOpaque "OfxImageOpaque"
// The value spells Alpha and a lower-case p, unlike the macro name, and Image::Fetch compares
// against the value.
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxParamDoubleTypeAngle "OfxParamDoubleTypeAngle"
// A message type for the message suite's messageType argument.
#define kOfxMessageError "OfxMessageError"

// --- Clip preferences: the output's premultiplication and each input's
// components are asked for under these names in the action's outArgs -------

#define kOfxImageClipPropComponentsPrefix "OfxImageClipPropComponents_"

// --- The binary's two exports ---------------------------------------------------

#if defined(_WIN32)
#define OFX_EXPORT __declspec(dllexport)
#else
// Default visibility keeps the two exports reachable when the rest of the binary's symbols are
// hidden.
#define OFX_EXPORT __attribute__((visibility("default")))
#endif

// plugin.cpp answers 1 here. OfxGetPlugin returns its record for index 0 and null for any other
// index, negative ones included.
OFX_EXPORT int OfxGetNumberOfPlugins(void);
OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth);

#ifdef __cplusplus
}
#endif
