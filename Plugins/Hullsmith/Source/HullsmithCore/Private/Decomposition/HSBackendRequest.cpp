/*
 * Passes progress on to the request's callback, if one is bound.
 */
#include "HSDecompositionBackend.h"

void ReportRequestProgress(const FHSBackendRequest& Request, double Fraction, const TCHAR* Stage)
{
	if (Request.Progress != nullptr && *Request.Progress)
		(*Request.Progress)(Fraction, FString(Stage));
}
