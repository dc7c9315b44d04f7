<?php
// The batch endpoint of the update server. It lives in the folder that holds the
// published objects (the output folder of `publish`) and answers the launcher's
// POST of "files": a bzip2-compressed list of object names separated by "*".
//
// Answer: the named objects back to back, in the order of the names, each exactly
// as it lies on disk; or, when any name does not name an object of this folder,
// the plain text "Missing", a blank and that name, and nothing else. Every name is
// checked before the first byte is sent, so an answer is never half objects, half
// text.
//
// A name is served only when it names a regular file whose name ends in ".bz2",
// inside this folder after every link is resolved: absolute names, "..", NUL
// bytes and links that lead out of the folder all get the "Missing" answer. So the
// script never hands out itself, the manifest's neighbours or anything beyond the
// folder. It reads no other field and sets no cookie.
//
// Needs PHP 8 with the bz2 extension (Debian: php-bz2).

header_remove('X-Powered-By');
ini_set('zlib.output_compression', '0');

function answer_missing(string $name): never
{
    header('Content-Type: application/octet-stream');
    header('X-Content-Type-Options: nosniff');
    header('Cache-Control: no-store');
    echo 'Missing ', $name;
    exit;
}

// The real path of the object that $name stands for, or null.
function object_path(string $root, string $name): ?string
{
    if ($name === '' || strpos($name, "\0") !== false) {
        return null;
    }
    // The launcher separates folders with "\" as its manifest does.
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/' || substr($relative, -4) !== '.bz2') {
        return null;
    }
    foreach (explode('/', $relative) as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return null;
        }
    }
    $real = realpath($root . '/' . $relative);
    if ($real === false || strncmp($real, $root . '/', strlen($root) + 1) !== 0 || !is_file($real)) {
        return null;
    }
    return $real;
}

$root = realpath(__DIR__);
$posted = $_POST['files'] ?? null;
if (!is_string($posted) || $root === false) {
    answer_missing('');
}
$list = bzdecompress($posted);
if (!is_string($list)) {
    answer_missing('');
}

$names = explode('*', $list);
$paths = [];
foreach ($names as $name) {
    $path = object_path($root, $name);
    if ($path === null) {
        answer_missing($name);
    }
    $paths[] = $path;
}

// Stream each object through a small buffer: an answer may carry many megabytes
// and PHP's memory limit is far smaller than a whole batch.
while (ob_get_level() > 0) {
    ob_end_clean();
}
header('Content-Type: application/octet-stream');
header('X-Content-Type-Options: nosniff');
header('Cache-Control: no-store');
foreach ($paths as $i => $path) {
    $handle = @fopen($path, 'rb');
    if ($handle === false) {
        // Removed by a publish since the check. The text where the next stream
        // should begin is not bzip2 data, so the launcher sends the batch again
        // from this object and then gets the plain "Missing" answer.
        echo 'Missing ', $names[$i];
        exit;
    }
    while (!feof($handle)) {
        $piece = fread($handle, 65536);
        if ($piece === false) {
            break;
        }
        echo $piece;
        flush();
    }
    fclose($handle);
}
