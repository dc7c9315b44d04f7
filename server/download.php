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
// The name list is decompressed through a bounded read: at most MAX_LIST_BYTES of
// names and MAX_NAMES names. A list beyond either bound, a field that is not one
// whole bzip2 stream and an empty field all get the plain "Missing " answer at
// once, so a small field that would unpack to gigabytes costs a few milliseconds
// and a few megabytes. The launcher's own lists stay far below both bounds.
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

const MAX_LIST_BYTES = 1048576;
const MAX_NAMES = 65536;

// The decompressed name list, or null when the field is not a whole bzip2 stream
// or unpacks to more than MAX_LIST_BYTES. bzdecompress would unpack everything
// before looking at the size; bzread hands out at most what is asked for.
function read_name_list(string $posted): ?string
{
    // bzip2 grows incompressible data by 1% and 600 bytes at most: a longer
    // field cannot hold a list within the bound.
    if ($posted === '' || strlen($posted) > intdiv(MAX_LIST_BYTES * 101, 100) + 600) {
        return null;
    }
    // The bzip2 reader takes a file, not a string.
    $temp = tempnam(sys_get_temp_dir(), 'names');
    if ($temp === false) {
        return null;
    }
    $list = null;
    if (file_put_contents($temp, $posted) === strlen($posted)) {
        $bz = @bzopen($temp, 'r');
        if ($bz !== false) {
            $list = '';
            while (strlen($list) <= MAX_LIST_BYTES) {
                $piece = @bzread($bz, MAX_LIST_BYTES + 1 - strlen($list));
                if ($piece === false || bzerrno($bz) !== 0) {
                    $list = null;
                    break;
                }
                if ($piece === '') {
                    break;
                }
                $list .= $piece;
            }
            bzclose($bz);
        }
    }
    unlink($temp);
    if ($list === null || strlen($list) > MAX_LIST_BYTES) {
        return null;
    }
    return $list;
}

// Calls $visit with each name of the list in order, without holding them all.
function each_name(string $list, callable $visit): void
{
    $start = 0;
    do {
        $end = strpos($list, '*', $start);
        $stop = $end === false ? strlen($list) : $end;
        $visit(substr($list, $start, $stop - $start));
        $start = $stop + 1;
    } while ($end !== false);
}

$root = realpath(__DIR__);
$posted = $_POST['files'] ?? null;
if (!is_string($posted) || $root === false) {
    answer_missing('');
}
$list = read_name_list($posted);
unset($posted, $_POST);
if ($list === null || substr_count($list, '*') >= MAX_NAMES) {
    answer_missing('');
}

// Every name is checked before the first byte goes out.
each_name($list, function (string $name) use ($root): void {
    if (object_path($root, $name) === null) {
        answer_missing($name);
    }
});

// Stream each object through a small buffer: an answer may carry many megabytes
// and PHP's memory limit is far smaller than a whole batch.
while (ob_get_level() > 0) {
    ob_end_clean();
}
header('Content-Type: application/octet-stream');
header('X-Content-Type-Options: nosniff');
header('Cache-Control: no-store');
each_name($list, function (string $name) use ($root): void {
    $path = object_path($root, $name);
    $handle = $path === null ? false : @fopen($path, 'rb');
    if ($handle === false) {
        // Removed by a publish since the check. The text where the next stream
        // should begin is not bzip2 data, so the launcher sends the batch again
        // from this object and then gets the plain "Missing" answer.
        echo 'Missing ', $name;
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
});
