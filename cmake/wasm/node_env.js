// Programs under node see node's environment, as a native program sees its own.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof ENV === 'object' && typeof process === 'object') Object.assign(ENV, process.env);
});
